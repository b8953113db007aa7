# zelmor_importance(): share of fits entered, and the permutation importance.

# One variable separates the classes; the others are noise.
importance_data <- local({
  set.seed(21)
  n <- 240
  d <- data.frame(sep = rnorm(n), noise = rnorm(n), f = factor(sample(letters[1:4], n, TRUE)))
  d$y <- factor(ifelse(d$sep + rnorm(n, sd = 0.4) > 0, "p", "q"))
  d
})

test_that("the separating variable is clearly important, noise near 0, for an ensemble and a single fit", {
  set.seed(3)
  fit <- zelmor(y ~ ., importance_data, members = 6, threads = 1)
  set.seed(4)
  ensemble <- zelmor_importance(fit)
  set.seed(3)
  single <- zelmor_importance(zelmor(y ~ ., importance_data, method = "knn"))
  for (imp in list(ensemble, single)) {
    expect_s3_class(imp, "zelmor_importance")
    expect_identical(rownames(imp), c("sep", "noise", "f"))
    expect_gt(imp["sep", "decrease"], 0.2)
    expect_lt(max(abs(imp[c("noise", "f"), "decrease"])), 0.03)
    expect_identical(imp["sep", "entered"], 1)
  }
  expect_identical(ensemble$entered, unname(zelmor:::entered_shares(fit)))
  expect_output(print(ensemble), "out-of-bag rows")
  # the same permutations on any backend
  skip_on_os("windows")
  set.seed(4)
  expect_identical(zelmor_importance(fit, threads = 2), ensemble)
})
