# The model choice that cross-validation makes: sizes every fold reached, and
# a final model that holds only what entered.

noise_factors <- function(n, p, seed) {
  set.seed(seed)
  d <- as.data.frame(lapply(seq_len(p), function(i) factor(sample(letters[1:3], n, TRUE))))
  names(d) <- paste0("v", seq_len(p))
  d$y <- factor(sample(c("a", "b"), n, TRUE))
  d
}

test_that("on noise the cross-validated error does not fall with the model size", {
  d <- noise_factors(400, 8, 3)
  for (method in c("knn", "discriminant")) {
    fit <- zelmor(y ~ ., d, folds = 5, k = c(1, 9), method = method)
    # each size's error is a mean over folds that all reached it
    expect_gt(min(fit$cv), 0.38)
    expect_lte(nrow(fit$cv), length(fit$variables))
    expect_equal(fit$cv_error, min(fit$cv[seq_len(fit$size), ]))
  }
})

# Three folds add a variable that the run on all rows then rejects.
early_stop <- function() {
  set.seed(45)
  n <- 80
  d <- as.data.frame(lapply(1:5, function(i) factor(sample(letters[1:3], n, TRUE))))
  names(d) <- paste0("v", 1:5)
  d$y <- factor(ifelse(as.integer(d$v1) + rnorm(n) > 2, "a", "b"))
  list(data = d, fit = zelmor(y ~ ., d, folds = 3, improvement = 0.03, k = 1))
}

test_that("a final run that stops early keeps only the variables that entered", {
  e <- early_stop()
  fit <- e$fit
  expect_true(fit$stopped_early)
  expect_gt(fit$size, length(fit$entered))
  expect_identical(fit$marked, fit$entered)
  expect_identical(fit$model, fit$entered)
  expect_length(unlist(scores(fit)), sum(vapply(fit$variables[fit$entered], zelmor:::category_count, 1L)))
  expect_match(capture.output(print(fit)), "The final fit on all rows stopped after 1 of the 2 variables",
               fixed = TRUE, all = FALSE)
  expect_identical(levels(predict(fit, e$data)), levels(e$data$y))
})

test_that("a model that nothing entered classifies by the vote of all rows", {
  d <- noise_factors(60, 4, 11)
  fit <- zelmor(y ~ ., d, folds = 3, improvement = 0.4, k = c(1, 5))
  expect_length(fit$entered, 0L)
  expect_length(fit$marked, 0L)
  decided <- predict(fit, d)
  expect_length(unique(decided), 1L)
  expect_equal(as.numeric(table(d$y, decided)), as.numeric(fit$confusion))
})
