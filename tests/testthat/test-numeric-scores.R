# Numeric variables: their hinge columns hold no constant, so an all-numeric
# model carries a constant column, and both routes describe a variable at
# least as well with more knots.

linear_classes <- function(n = 600) {
  set.seed(11)
  a <- rnorm(n)
  b <- rnorm(n)
  data.frame(a = a, b = b, y = factor(ifelse(a + b > 0, "p", "q")))
}

separable_classes <- function(n = 400) {
  set.seed(12)
  data.frame(x = c(runif(n / 2, 0, 1), runif(n / 2, 2, 3)), y = factor(rep(c("l", "r"), each = n / 2)))
}

# The error of the fit's final classification, each training row classified
# by the others (the neighbour route) or by the discriminant.
own_error <- function(fit) 1 - sum(diag(fit$confusion)) / sum(fit$confusion)

test_that("a linear boundary and a separating variable are found with every knot count and route", {
  problems <- list(linear = linear_classes(), separable = separable_classes())
  for (name in names(problems)) {
    d <- problems[[name]]
    lda_error <- mean(predict(MASS::lda(y ~ ., d))$class != d$y)
    for (method in c("knn", "discriminant")) for (knots in 1:3) {
      fit <- zelmor(y ~ ., d, method = method, knots = knots, folds = 5)
      expect_lte(own_error(fit), lda_error + 0.015, label = sprintf("%s, %s, %d knots", name, method, knots))
      expect_lte(fit$cv_error, lda_error + 0.02, label = sprintf("%s, %s, %d knots (cv)", name, method, knots))
    }
  }
})

test_that("a discriminant fit of a separating variable uses both classes", {
  d <- separable_classes()
  fit <- zelmor(y ~ x, d, method = "discriminant", knots = 1, folds = 5)
  expect_identical(as.vector(table(predict(fit, d))), c(200L, 200L))
  p <- predict(fit, d, type = "prob")
  expect_true(all(p[d$y == "l", "l"] > 0.5))
})

test_that("the scores of an all-numeric model leave the constant out", {
  d <- linear_classes(200)
  fit <- zelmor(y ~ ., d, method = "knn", knots = 2, folds = 3)
  s <- scores(fit)
  expect_identical(lengths(s), c(a = 2L, b = 2L)[names(s)])
  expect_true(all(is.finite(unlist(s))))
})
