# The discriminant route where a linear rule is exact: three classes in bands
# of a - b / 2, and a noise variable.  Hinge scores bend the classes'
# spreads apart, and a pooled spread then sends the rows of the outer bands
# to the middle one; each class's own spread, which the rows' leave-one-out
# classification chooses here, keeps the route level with MASS::lda.
bands <- function(n = 1500) {
  set.seed(31)
  a <- rnorm(n)
  b <- rnorm(n)
  noise <- rnorm(n)
  s <- a - 0.5 * b
  y <- factor(ifelse(s < -0.6, "lo", ifelse(s > 0.6, "hi", "mid")), levels = c("lo", "mid", "hi"))
  data.frame(y, a, b, noise)
}

test_that("the discriminant route keeps up with lda on classes in bands, at any knot count", {
  skip_if_not_installed("MASS")
  d <- bands()
  train <- d[1:1000, ]
  test <- d[1001:1500, ]
  lda_error <- mean(predict(MASS::lda(y ~ ., train), test)$class != test$y)
  for (knots in 1:3) {
    fit <- zelmor(y ~ ., train, method = "discriminant", knots = knots)
    expect_lte(mean(predict(fit, test) != test$y), lda_error + 0.02)
  }
})
