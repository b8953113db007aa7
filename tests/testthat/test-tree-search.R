# The tree search (calls of 4096 training rows and more) decides what the
# scan of every training row decides: a fit on factors whose records tie
# often, its cross-validation table, model and predictions, and predict()'s
# classes and vote shares, on one and several threads.

on_the_scan <- function(code) {
  Sys.setenv(ZELMOR_TREE_MIN_ROWS = "2000000000")
  on.exit(Sys.unsetenv("ZELMOR_TREE_MIN_ROWS"))
  code
}

test_that("fits and predictions by the tree are those of the scan", {
  set.seed(9)
  n <- 6000   # folds of 4800 training rows
  y <- rep(0:2, length.out = n)
  d <- data.frame(y = factor(y),
                  a = factor((sample(0:3, n, TRUE) + (runif(n) < 0.5) * y) %% 4),
                  b = factor(sample(0:2, n, TRUE)),
                  c = factor((sample(0:4, n, TRUE) + (runif(n) < 0.3) * y) %% 5),
                  x = round(rnorm(n, y / 2), 1))
  new <- d[sample(n, 300), -1]
  for (threads in c(1, 3)) {
    fit <- function() {
      set.seed(1)   # the same folds
      zelmor(y ~ ., d, k = c(1, 15, 40), folds = 5, method = "knn", knots = 1, progress = FALSE, threads = threads)
    }
    by_tree <- fit()
    by_scan <- on_the_scan(fit())
    parts <- c("cv", "model", "entered", "size", "k", "confusion", "core")
    expect_identical(by_tree[parts], by_scan[parts])
    expect_identical(predict(by_tree, new, type = "prob", threads = threads),
                     on_the_scan(predict(by_tree, new, type = "prob", threads = threads)))
    expect_identical(predict(by_tree, d, threads = threads), on_the_scan(predict(by_tree, d, threads = threads)))
  }
})
