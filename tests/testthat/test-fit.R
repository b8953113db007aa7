# ord through .C: the fit end to end, its refusals and its random stream.

test_that("a fit classifies the test rows as donnwrap does with the fit's scores", {
  p <- iris_problem
  r <- fit_iris()
  expect_identical(r$status, 0L)
  expect_true(r$k %in% c(1L, 3L, 5L))
  expect_lt(mean(r$predictions != p$test[, 1]), 0.1)
  confusion <- matrix(r$misclass, 3, byrow = TRUE)
  expect_equal(sum(confusion), 50)
  expect_equal(as.vector(table(factor(p$test[, 1], 0:2), factor(r$predictions, 0:2))), as.vector(confusion))

  in_model <- r$C == 1
  expect_equal(sum(in_model), r$last$final_size)
  expect_identical(r$last$final_size, r$last$chosen_size)
  expect_identical(r$k, c(1L, 3L, 5L)[r$last$chosen_k_index])
  expect_true(all(r$last$entry_order[in_model] >= 0))
  # the scores fill exactly the category columns of the model
  used <- sum(p$cats[in_model])
  expect_true(all(r$phi[seq_len(used)] != -5))
  expect_true(all(r$phi[-seq_len(used)] == -5))

  # the knots of the model's variables, one variable after another
  again <- donnwrap(p$train, p$test, p$cats * in_model, r$last$offsets, r$phi, p$types,
                    knots = p$knots[rep(in_model, p$cats)], k = r$k, classes = 3L)
  expect_identical(again$decided, r$predictions)
})

test_that("without a test set every training row is classified by the others", {
  p <- iris_problem
  r <- fit_iris(test = NULL, xvals = 1L)
  expect_identical(r$status, 0L)
  expect_identical(r$predictions, -9L)
  expect_equal(sum(r$misclass), nrow(p$train))
  expect_equal(dim(r$last$xval), c(4L, 3L))
  expect_identical(r$last$folds, 1L)
})

test_that("missing entries come back replaced in both arrays", {
  p <- iris_problem
  train <- p$train
  train[c(2, 9), 3] <- -100
  test <- p$test
  test[4, 2] <- -1e6
  r <- fit_iris(train, test)
  expect_identical(r$status, 0L)
  back <- matrix(r$training, ncol = 5, byrow = TRUE)
  expect_equal(back[c(2, 9), 3], rep(mean(train[-c(2, 9), 3]), 2), tolerance = 1e-12)
  expect_identical(matrix(r$test, ncol = 5, byrow = TRUE)[4, 2], r$last$substitutes[1])
  expect_true(all(back[-c(2, 9), ] == train[-c(2, 9), ]))
})

test_that("the priors come back as the fit set them", {
  r <- fit_iris(prior_code = 1L)
  expect_equal(r$priors, as.vector(table(iris_problem$train[, 1])) / 100)
  expect_equal(r$last$priors, r$priors)
  expect_null(fit_iris()$last$priors)
})

test_that("the discriminant route fits and classifies, with or without a test set", {
  out <- console_lines(r <- fit_iris(classification = 2L, k_list = 1L))
  expect_identical(r$status, 0L)
  expect_match(out, "^D nns 0, dims [1-4], rate is 0\\.[0-9]{6}$", all = FALSE)
  expect_identical(r$k, -7L)
  expect_true(all(r$phi == -5))
  expect_equal(sum(r$misclass), 50)
  expect_length(r$last$eigenvalues, 3)
  expect_true(is.matrix(r$last$w_inv_m))

  console_lines(alone <- fit_iris(test = NULL, classification = 2L, k_list = 1L))
  expect_identical(alone$status, 0L)
  expect_equal(sum(alone$misclass), 100)
})

test_that("bad input is refused with one line and nothing of the caller's is written", {
  p <- iris_problem
  cases <- list(
    list(args = list(classes = 2), line = "ord: training_data row 68, column 1: class 2 is not a whole number in 0 .. 1"),
    list(args = list(k_list = c(3L, -1L)), line = "ord: k_list[2] is -1, not in 1 .. 2147483632"),
    list(args = list(knots = rev(p$knots)), line = "ord: knot_values[2] (variable 1, knot 2) is 0.6, below the knot before it"),
    list(args = list(ridge = NaN), line = "ord: ridge is nan; the neighbour route needs a finite ridge above 0"),
    list(args = list(types = c(-5L, -5L, -1L, -5L)), line = "ord: training_data row 1, column 4: category 1.4 is not a whole number in 0 .. 2")
  )
  kept <- fit_iris()$last
  for (case in cases) {
    out <- console_lines(r <- do.call(fit_iris, case$args))
    expect_identical(out, case$line)
    expect_identical(r$status, -3L)
    expect_identical(r$training, as.double(t(p$train)))
    expect_identical(r$test, as.double(t(p$test)))
    expect_true(all(r$C == -5) && all(r$phi == -5) && all(r$misclass == -5) && all(r$predictions == -9))
    expect_identical(r$k, -7L)
    expect_identical(r$last, kept)   # the record of the last completed fit stays
  }
})

test_that("no folds gives -2 and a broken solution -1", {
  expect_identical(fit_iris(xvals = 0L)$status, -2L)
  p <- iris_problem
  train <- p$train
  train[5, 2] <- Inf   # an ordinary numeric value, but W is then not finite
  out <- console_lines(r <- fit_iris(train, test = NULL))
  expect_identical(r$status, -1L)
  expect_true("Panic! Get_seq returned FALSE" %in% out)
  expect_null(r$last)
  expect_identical(fit_iris()$status, 0L)   # and the next fit is normal
})

test_that("set.seed() reproduces a fit with permutations; another seed draws others", {
  p <- iris_problem
  small <- p$train[seq(1, 100, by = 4), ]
  permuted <- function(seed) {
    set.seed(seed)
    out <- console_lines(r <- fit_iris(small, test = NULL, xvals = 2L, k_list = 1L, permute = 9L, permute_tail = 3L,
                                       verbose = 5L))
    list(r = r[c("status", "k", "C", "phi", "misclass")], lines = grep("^Permuted", out, value = TRUE))
  }
  a <- permuted(1)
  expect_identical(a$r$status, 0L)
  expect_gt(length(a$lines), 0)
  expect_identical(permuted(1), a)
  expect_false(identical(permuted(2)$lines, a$lines))
})

test_that("an interrupted fit stops with -4 and the next fit is normal", {
  skip_on_os("windows")
  # A long fit (variables of noise) in a forked R, interrupted from outside.
  noise <- noise_records()
  v <- ncol(noise) - 1L
  res <- interrupted({
    r <- ord_fit(noise, cats = rep(10, v), types = rep(-1L, v), classes = 2, xvals = 10L)
    list(status = r$status, last = r$last, after = fit_iris()[c("status", "k", "C", "phi", "predictions")])
  })
  expect_identical(res$status, -4L)
  expect_null(res$last)
  fresh <- fit_iris()
  expect_identical(res$after, fresh[c("status", "k", "C", "phi", "predictions")])
})
