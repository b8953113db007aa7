# fitted() and predict() without newdata: each training row classified by the
# others, the classification that summary()'s confusion matrix counts.

# One factor of four levels on 200 rows: most rows tie at distance 0, so a
# vote takes in as many tied neighbours as the fit's search had room for,
# which the largest k candidate sets.
ties <- local({
  set.seed(25)
  n <- 200
  d <- data.frame(a = factor(sample(letters[1:4], n, TRUE)), b = round(rnorm(n), 1))
  d$y <- factor(ifelse(as.integer(d$a) + d$b + rnorm(n) > 2.5, "p", sample(c("q", "r"), n, TRUE)))
  d$a[c(5, 50, 150)] <- NA
  d
})

# Training rows named out of order, one of them without a class.
iris_rows <- local({
  set.seed(8)
  d <- iris[sample(150, 120), ]
  d$Species[7] <- NA
  d
})

test_that("fitted() counts as summary()'s confusion matrix, row by row in the data's order", {
  cases <- list(
    iris = list(formula = Species ~ ., data = iris_rows, k = c(1, 3), prior = "none", improvement = 0),
    ties = list(formula = y ~ a, data = ties, k = c(1, 2, 4, 7), prior = "none", improvement = 0),
    priors = list(formula = y ~ ., data = ties, k = c(3, 9), prior = c(p = 0.5, q = 0.2, r = 0.3),
                  improvement = 0),
    nothing_entered = list(formula = y ~ b, data = ties[1:60, ], k = c(1, 5), prior = "frequencies",
                           improvement = 0.9))
  for (name in names(cases)) {
    case <- cases[[name]]
    set.seed(3)
    # iris_rows has a row without a class, dropped with a warning
    fit <- suppressWarnings(zelmor(case$formula, case$data, k = case$k, folds = 5, prior = case$prior,
                                   improvement = case$improvement, method = "knn", progress = FALSE))
    y <- case$data[[all.vars(case$formula)[1]]]
    kept <- !is.na(y)
    p <- fitted(fit)
    expect_identical(names(p), rownames(case$data)[kept], label = name)
    expect_equal(unclass(table(true = y[kept], assigned = p)), fit$confusion, label = name)
    shares <- predict(fit, type = "prob")
    expect_identical(dimnames(shares), list(names(p), fit$classes), label = name)
    expect_equal(rowSums(shares), rep(1, length(p)), ignore_attr = TRUE, label = name)
    expect_true(all(shares[cbind(seq_along(p), as.integer(p))] == apply(shares, 1, max)), label = name)
  }
})

test_that("the answer without newdata is not the training rows voting for themselves", {
  set.seed(3)
  # iris jittered, so that no two rows share their values in the model's variables
  d <- iris
  d[1:4] <- d[1:4] + runif(600, 0, 0.01)
  fit <- zelmor(Species ~ ., d, k = 1, folds = 5, method = "knn", progress = FALSE)
  expect_identical(predict(fit, threads = 2), fitted(fit))
  # with k = 1 every row is its own nearest neighbour when it may vote
  expect_identical(unname(predict(fit, d)), iris$Species)
  expect_false(identical(unname(fitted(fit)), iris$Species))
})

test_that("a fit with a test set still gives the training rows' own classification", {
  set.seed(3)
  fit <- zelmor(Species ~ ., iris[-(1:20), ], k = c(1, 3), folds = 5, test = iris[1:20, ], method = "knn",
                progress = FALSE)
  expect_identical(names(fitted(fit)), rownames(iris)[-(1:20)])
  expect_identical(dim(predict(fit, type = "prob")), c(130L, 3L))
})

test_that("a discriminant fit's fitted classes are those of its confusion matrix", {
  set.seed(3)
  d <- zelmor(Species ~ ., iris[150:1, ], method = "discriminant", folds = 5, progress = FALSE)
  p <- fitted(d)
  expect_identical(names(p), rownames(iris)[150:1])
  expect_equal(unclass(table(true = iris$Species[150:1], assigned = p)), d$confusion)
  shares <- predict(d, type = "prob")
  expect_identical(rownames(shares), names(p))
  expect_identical(unname(max.col(shares, ties.method = "first")), as.integer(p))
})
