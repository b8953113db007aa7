# predict(): new data matched to the fit by name, missing values, shares.

small <- local({
  set.seed(5)
  n <- 90
  d <- data.frame(size = factor(sample(c("s", "m", "l"), n, TRUE), levels = c("s", "m", "l")),
                  x = round(rnorm(n), 2), flag = sample(c(TRUE, FALSE), n, TRUE),
                  colour = sample(c("red", "blue"), n, TRUE), stringsAsFactors = FALSE)
  d$y <- factor(ifelse(d$x + (d$size == "l") - (d$colour == "red") + rnorm(n, 0, 0.5) > 0, "yes", "no"))
  d
})
fit <- local({
  set.seed(2)
  zelmor(y ~ size + x + flag + colour, small, k = c(1, 3, 5), folds = 5)
})

test_that("without newdata the training rows are classified, in their own order", {
  p <- predict(fit)
  expect_identical(names(p), rownames(small))
  expect_identical(fitted(fit), p)
})

test_that("factor levels are matched by name, not by position", {
  model <- fit$model
  rows <- small[c(4, 9, 30), ]
  reordered <- rows
  reordered$size <- factor(as.character(rows$size), levels = c("l", "s", "m", "xl"))
  reordered$colour <- factor(rows$colour)
  expect_identical(predict(fit, reordered), predict(fit, rows))
  one <- predict(fit, rows[2, c(model, "y"), drop = FALSE])
  expect_length(one, 1L)
  expect_identical(unname(one), unname(predict(fit, rows)[2]))
})

test_that("absent columns and wrong kinds are refused by name", {
  rows <- small[1:3, ]
  model <- fit$variables[fit$model]
  cat_var <- names(Filter(function(v) v$type != -5L, model))[1]
  num_var <- names(Filter(function(v) v$type == -5L, model))
  expect_error(predict(fit, rows[, setdiff(names(rows), cat_var)]),
               sprintf("'newdata' lacks the model's variable '%s'", cat_var), fixed = TRUE)
  expect_gt(length(num_var), 0)
  if (length(num_var)) {
    bad <- rows
    bad[[num_var]] <- as.character(bad[[num_var]])
    expect_error(predict(fit, bad), sprintf("variable '%s' must be numeric", num_var), fixed = TRUE)
  }
  expect_error(predict(fit, as.list(rows)), "'newdata' must be a data frame", fixed = TRUE)
  expect_error(predict(fit, rows, type = "votes"), "'type' must be one of \"class\", \"prob\"", fixed = TRUE)
})

test_that("a missing value in new data stands for the training substitute", {
  rows <- small[1:6, ]
  with_na <- rows
  filled <- rows
  for (name in fit$model) {
    v <- fit$variables[[name]]
    with_na[[name]][c(2, 5)] <- NA
    filled[[name]][c(2, 5)] <- if (v$kind == "logical") as.logical(v$substitute) else v$substitute
  }
  expect_identical(predict(fit, with_na), predict(fit, filled))
})

test_that("an empty data frame gives an empty answer", {
  expect_length(predict(fit, small[0, ]), 0L)
  expect_identical(levels(predict(fit, small[0, ])), c("no", "yes"))
})

test_that("shares come from the deciding vote: they sum to 1 and the class has the largest", {
  shares <- predict(fit, small, type = "prob")
  expect_identical(dim(shares), c(nrow(small), 2L))
  expect_identical(dimnames(shares), list(rownames(small), c("no", "yes")))
  expect_equal(rowSums(shares), rep(1, nrow(small)), ignore_attr = TRUE)
  decided <- predict(fit, small)
  expect_true(all(shares[cbind(seq_len(nrow(small)), as.integer(decided))] == apply(shares, 1, max)))
  one <- predict(fit, small[7, ], type = "prob")
  expect_identical(one, shares[7, , drop = FALSE])
  expect_identical(predict(fit, small[7, ]), decided[7])
})

test_that("discriminant fits predict through their matrices, with probabilities", {
  d <- zelmor(Species ~ ., iris, method = "discriminant", folds = 5)
  held <- iris[c(1, 60, 120, 150), ]
  decided <- predict(d, held)
  expect_identical(decided, fitted(d)[c(1, 60, 120, 150)])
  p <- predict(d, held, type = "prob")
  expect_identical(dimnames(p), list(rownames(held), levels(iris$Species)))
  expect_equal(rowSums(p), rep(1, 4), ignore_attr = TRUE)
  expect_identical(unname(max.col(p, ties.method = "first")), as.integer(decided))
  # priors weigh the probabilities, and the class follows the largest
  skewed <- zelmor(Species ~ ., iris, method = "discriminant", folds = 5,
                   prior = c(setosa = 0.01, versicolor = 0.01, virginica = 0.98))
  q <- predict(skewed, iris, type = "prob")
  expect_identical(unname(max.col(q, ties.method = "first")), as.integer(predict(skewed, iris)))
  expect_gt(mean(q[, "virginica"]), mean(predict(d, iris, type = "prob")[, "virginica"]))
})
