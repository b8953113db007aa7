# The one-standard-error rule: on a flat cross-validation curve the smallest
# size within one standard error of the minimum.

flat_problem <- local({
  set.seed(3)
  n <- 300
  x <- as.data.frame(matrix(rnorm(n * 200), n))
  list(x = x, y = factor(ifelse(x$V1 + x$V2 + rnorm(n, sd = 0.8) > 0, "a", "b")))
})

test_that("on a flat curve the one-standard-error rule keeps the two variables that carry the signal", {
  fit_by <- function(rule) {
    set.seed(1)
    zelmor(flat_problem$x, flat_problem$y, method = "knn", knots = 1, folds = 5, k = c(1, 5, 9), rule = rule)
  }
  smallest <- fit_by("min")
  within <- fit_by("1se")
  expect_gt(smallest$size, 5L)
  expect_identical(within$size, 2L)
  expect_setequal(within$model, c("V1", "V2"))
  # the same folds: the same table, and the choice within one standard error of its minimum
  expect_identical(within$cv, smallest$cv)
  at <- which(smallest$cv == min(smallest$cv), arr.ind = TRUE)[1L, ]
  expect_lte(within$cv_error, min(smallest$cv) + smallest$cv_se[at[1L], at[2L]])
  expect_equal(within$cv_error, min(within$cv[2L, ]))
  expect_identical(within$settings$rule, "1se")
  expect_match(capture.output(summary(within)), "within one standard error of the least", fixed = TRUE, all = FALSE)
})

test_that("the choice of each rule on a small table", {
  # sizes x k x folds; pooled sums over the folds
  tables <- array(c(0.30, 0.20, 0.19, 0.18,    # fold 1, k = 1
                    0.40, 0.21, 0.20, 0.10,    # fold 1, k = 3
                    0.30, 0.24, 0.21, 0.20,    # fold 2
                    0.40, 0.19, 0.22, 0.26), c(4, 2, 2))
  pooled <- tables[, , 1] + tables[, , 2]
  expect_identical(zelmor:::choose_size_and_k(pooled, 4L, "min", tables), list(size = 4L, k_index = 2L))
  expect_identical(zelmor:::choose_size_and_k(pooled, 4L, "1se", tables), list(size = 2L, k_index = 2L))
  # the ceiling bounds both; ties go to the smaller size, then the earlier k
  expect_identical(zelmor:::choose_size_and_k(pooled, 1L, "1se", tables), list(size = 1L, k_index = 1L))
  expect_identical(zelmor:::choose_size_and_k(pooled, 0L, "1se", tables), list(size = 1L, k_index = 1L))
  # one fold has no standard error: the smallest error
  expect_identical(zelmor:::choose_size_and_k(tables[, , 1], 4L, "1se", tables[, , 1, drop = FALSE]),
                   list(size = 4L, k_index = 2L))
  expect_error(zelmor(iris[1:4], iris$Species, rule = "2se"), "'rule'")
})
