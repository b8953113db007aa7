# Several score dimensions on the neighbour route, chosen by the folds, and
# the selection's criteria.

circle_data <- function(n = 600, seed = 1) {
  set.seed(seed)
  angle <- runif(n, 0, 2 * pi)
  list(x = data.frame(u = cos(angle) + rnorm(n, sd = 0.15), v = sin(angle) + rnorm(n, sd = 0.15)),
       y = cut(angle, c(0, 2, 4, 2 * pi) * pi / 3, labels = c("a", "b", "c")))
}

test_that("three classes on a circle are told apart in two dimensions and not in one", {
  p <- circle_data()
  train <- 1:400
  test <- 401:600
  fits <- lapply(1:2, function(d) zelmor(p$x[train, ], p$y[train], method = "knn", knots = 3, dims = d,
                                         progress = FALSE))
  errors <- vapply(fits, function(f) mean(predict(f, p$x[test, ]) != p$y[test]), 1)
  expect_gt(errors[1], 0.2)
  expect_lt(errors[2], 0.15)
  two <- fits[[2]]
  expect_identical(two$dims, 2L)
  expect_lt(two$cv_error, 0.1)
  # scores, summary and print show both dimensions
  expect_identical(dim(scores(two)$u), c(3L, 2L))
  expect_identical(colnames(scores(two)$v), c("dim1", "dim2"))
  expect_output(print(two), "k = [0-9]+, 2 score dimensions")
  expect_output(print(summary(two)), "by model size and score dimensions")
  expect_identical(dim(two$cv_dims), c(2L, 2L))
  # the left-out classification and the shares use both
  expect_equal(rowSums(predict(two, p$x[test, ], type = "prob")), rep(1, 200), ignore_attr = TRUE)
  expect_lt(mean(fitted(two) != p$y[train]), 0.12)
  pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_silent(plot(two, which = "scores"))
  # a damaged weight is refused before anything reads it
  two$core$dim_weights <- c(1, -1)
  expect_error(predict(two), "its dimension weights ('dim_weights') must be 2 positive numbers", fixed = TRUE)
})

test_that("one dimension keeps one score per category and no table by dimensions", {
  p <- circle_data(200, 3)
  one <- zelmor(p$x, p$y, method = "knn", dims = 1, criterion = "largest", progress = FALSE)
  expect_identical(one$dims, 1L)
  expect_null(one$cv_dims)
  expect_null(dim(scores(one)$u))
  # two classes have one dimension whatever dims asks
  two <- zelmor(p$x, factor(p$y == "a"), method = "knn", dims = 4, progress = FALSE)
  expect_identical(two$dims, 1L)
  expect_null(two$cv_dims)
})

test_that("the dimensions chosen are never more than the model has", {
  set.seed(8)
  n <- 240
  y <- factor(sample(c("a", "b", "c", "d"), n, TRUE))
  # a binary factor has one dimension, however many classes there are
  x <- data.frame(f = factor(ifelse(y %in% c("a", "b"), "s", "t")))
  fit <- zelmor(x, y, method = "knn", dims = 3, progress = FALSE)
  expect_identical(fit$dims, 1L)
  expect_identical(fit$cv_dims[, 2], fit$cv_dims[, 1])
  expect_identical(fit$cv_dims[, 3], fit$cv_dims[, 1])
  # and every fit's dimensions are at most the classes less one
  fit <- zelmor(Species ~ ., iris, method = "knn", progress = FALSE)
  expect_lte(fit$dims, 2L)
  expect_identical(ncol(fit$cv_dims), 2L)
})

test_that("the folds try at most three dimensions unless dims asks for more", {
  set.seed(9)
  n <- 300
  y <- factor(rep(letters[1:6], length.out = n))
  centres <- matrix(rnorm(6 * 5), 6, 5)
  x <- as.data.frame(sapply(1:5, function(j) rnorm(n) + 2 * centres[as.integer(y), j]))
  capped <- zelmor(x, y, method = "knn", knots = 1, folds = 3, progress = FALSE)
  expect_identical(ncol(capped$cv_dims), 3L)
  expect_lte(capped$dims, 3L)
  every <- zelmor(x, y, method = "knn", knots = 1, folds = 3, dims = Inf, progress = FALSE)
  expect_identical(ncol(every$cv_dims), 5L)
})

test_that("the chance criterion does not favour a variable's many knots of noise over a weak factor", {
  first <- function(criterion) vapply(1:30, function(s) {
    set.seed(s)
    n <- 200
    y <- factor(rep(c("p", "q"), n / 2))
    f <- factor(ifelse(runif(n) < ifelse(y == "p", 0.56, 0.44), "yes", "no"))
    fit <- zelmor(data.frame(f = f, noise = rnorm(n)), y, method = "knn", knots = 3, criterion = criterion,
                  progress = FALSE)
    fit$entered[1]
  }, "")
  expect_gte(sum(first("largest") == "noise"), 10)
  expect_lte(sum(first("chance") == "noise"), 6)
})

test_that("the permutation test works with every criterion", {
  for (criterion in c("largest", "sum", "chance")) {
    set.seed(2)
    fit <- zelmor(Species ~ ., iris, method = "knn", permute = 3, criterion = criterion, progress = FALSE)
    expect_true(length(fit$entered) >= 1, label = criterion)
    expect_lt(fit$cv_error, 0.15, label = criterion)
  }
})

test_that("the new arguments are checked", {
  expect_error(zelmor(iris[, 1:4], iris$Species, dims = 0), "'dims'")
  expect_error(zelmor(iris[, 1:4], iris$Species, dim_weight = "x"), "'dim_weight'")
  expect_error(zelmor(iris[, 1:4], iris$Species, criterion = "x"), "'criterion'")
})
