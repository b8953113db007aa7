# print, summary, plot, scores and the small accessors on small fits.

fit <- local({
  set.seed(4)
  zelmor(Species ~ ., iris, k = c(1, 3), folds = 5, knots = 2, method = "knn")
})

test_that("print shows the call, the variables in order of entry, k and the errors", {
  out <- capture.output(print(fit))
  expect_match(out, "zelmor(formula = Species ~ ., data = iris, k = c(1, 3), folds = 5", fixed = TRUE, all = FALSE)
  expect_match(out, paste0("Variables in order of entry: ", paste(fit$entered, collapse = ", ")),
               fixed = TRUE, all = FALSE)
  expect_match(out, sprintf("k = %d", fit$k), fixed = TRUE, all = FALSE)
  expect_match(out, "Cross-validated error: [0-9.]+ \\(5 folds", all = FALSE)
  with_test <- zelmor(Species ~ ., iris[-(1:10), ], k = 3, folds = 5, test = iris[1:10, ])
  expect_match(capture.output(print(with_test)), "Test error: [0-9.e-]+ \\(10 rows\\)", all = FALSE)
})

test_that("summary adds the cross-validation table, the confusion matrix and the priors", {
  s <- summary(fit)
  expect_s3_class(s, "summary.zelmor")
  expect_identical(dim(s$cv), c(nrow(fit$cv), 2L))
  expect_equal(s$cv[fit$size, as.character(fit$k)], fit$cv_error)
  out <- capture.output(print(s))
  expect_match(out, "Cross-validated error by model size and k", fixed = TRUE, all = FALSE)
  expect_match(out, "Confusion matrix", fixed = TRUE, all = FALSE)
  expect_match(out, "Priors (frequencies)", fixed = TRUE, all = FALSE)
  # priors are the classes' probabilities, normalised; by default the training frequencies
  given <- zelmor(Species ~ ., iris, k = 3, folds = 3, prior = c(virginica = 2, setosa = 5, versicolor = 3))
  expect_equal(given$priors, c(setosa = 0.5, versicolor = 0.3, virginica = 0.2))
  expect_equal(zelmor(Species ~ ., iris[1:120, ], k = 3, folds = 3)$priors,
               c(setosa = 50, versicolor = 50, virginica = 20) / 120)
  expect_equal(zelmor(Species ~ ., iris[1:120, ], k = 3, folds = 3, prior = "equal")$priors,
               c(setosa = 1, versicolor = 1, virginica = 1) / 3)
})

test_that("scores are named by category or by knot", {
  s <- scores(fit)
  expect_identical(names(s), fit$marked)
  # a column for each score dimension
  for (name in names(s)) expect_identical(rownames(as.matrix(s[[name]])), format(fit$variables[[name]]$knots))
  e <- esoph
  e$case <- factor(e$ncases > 0, labels = c("none", "some"))
  g <- zelmor(case ~ agegp + alcgp, e, k = 3, folds = 4)
  for (name in names(scores(g))) expect_identical(names(scores(g)[[name]]), levels(e[[name]]))
})

test_that("plot draws the cross-validation curve and the scores", {
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  on.exit({ grDevices::dev.off(); unlink(file) })
  expect_identical(plot(fit), fit)
  expect_identical(plot(fit, which = "scores"), fit)
  expect_error(plot(fit, which = "roc"), "'which' must be one of \"cv\", \"scores\"", fixed = TRUE)
  # the user's graphical arguments take the place of the plot's own
  expect_identical(plot(fit, main = "m", ylab = "e", col = "red", ylim = c(0, 1)), fit)
  expect_identical(plot(fit, which = "scores", main = "m", ylab = "s"), fit)
})

test_that("a discriminant fit of one numeric variable scores its knots in one dimension", {
  # two classes and a one-knot variable: the constant makes the second dimension
  d <- data.frame(y = factor(rep(c("a", "b"), 10)), x = 1:20)
  f <- zelmor(y ~ x, d, folds = 2, method = "discriminant", knots = 1)
  s <- scores(f)
  expect_identical(dim(s$x), c(1L, 1L))
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  on.exit({ grDevices::dev.off(); unlink(file) })
  expect_identical(plot(f, which = "scores"), f)
})

test_that("formula and nobs", {
  expect_identical(formula(fit), Species ~ Sepal.Length + Sepal.Width + Petal.Length + Petal.Width,
                   ignore_attr = TRUE)
  expect_identical(nobs(fit), 150L)
})
