# Class probabilities that log loss and ROC can take: the discriminant's with
# a temperature learned from the training rows left out, the vote shares
# smoothed toward equal shares; never exactly 0 or 1.
log_loss <- function(P, y) -mean(log(P[cbind(seq_along(y), as.integer(y))]))

test_that("held-out log loss is finite and below 0.15 on both routes (biopsy)", {
  skip_if_not_installed("MASS")
  d <- MASS::biopsy[, -1]
  d <- d[complete.cases(d), ]
  set.seed(5)
  test <- sample(nrow(d), 200)
  for (method in c("knn", "discriminant")) {
    fit <- zelmor(class ~ ., d[-test, ], method = method)
    loss <- log_loss(predict(fit, d[test, ], type = "prob"), d$class[test])
    expect_true(is.finite(loss), label = method)
    expect_lt(loss, 0.15, label = method)
  }
})

test_that("no probability is exactly 0 or 1, however far apart the classes lie", {
  for (method in c("knn", "discriminant")) {
    fit <- zelmor(Species ~ ., iris, method = method, k = 1)
    for (newdata in list(iris, NULL)) {
      P <- predict(fit, newdata, type = "prob")
      expect_true(all(P > 0 & P < 1), label = method)
      expect_equal(rowSums(P), rep(1, nrow(iris)), ignore_attr = TRUE)
      # the class given is one of largest probability
      expect_identical(as.character(predict(fit, newdata)), colnames(P)[max.col(P, "first")], ignore_attr = TRUE)
    }
  }
})

test_that("the vote shares are smoothed by the fit's alpha toward equal shares", {
  fit <- zelmor(Species ~ ., iris, method = "knn", k = 5)
  alpha <- fit$core$smoothing
  expect_true(alpha > 0 && is.finite(alpha))
  P <- predict(fit, iris[c(1, 51, 101), ], type = "prob")
  votes <- (P * (5 + alpha) - alpha / 3) / 5
  expect_equal(votes * 5, round(votes * 5), tolerance = 1e-8)   # whole votes of five neighbours
})
