# Fit objects changed after zelmor() made them: predict() names what is wrong
# before the core reads any of it, for new records and for the training rows.

knn_fit <- local({
  set.seed(6)
  d <- iris
  d$petals <- cut(d$Petal.Length, c(0, 2, 5, 7))
  zelmor(Species ~ Sepal.Width + Petal.Width + petals, d, k = c(1, 3), folds = 5, method = "knn",
         progress = FALSE)
})
discriminant_fit <- local({
  set.seed(6)
  zelmor(Species ~ ., iris, folds = 5, method = "discriminant", progress = FALSE)
})

damaged <- function(fit, change) {
  fit$core <- within(fit$core, eval(change))
  fit
}

test_that("a damaged fit gets one clean error naming what is wrong", {
  new <- iris[c(1, 70, 140), ]
  new$petals <- cut(new$Petal.Length, c(0, 2, 5, 7))
  cat_var <- names(Filter(function(v) v$type != -5L, knn_fit$variables[knn_fit$model]))[1]
  expect_false(is.na(cat_var))
  cases <- list(
    list(knn_fit, quote(scores <- scores[-1]), "its scores ('scores') hold 8 values where its offsets and counts need 9"),
    list(knn_fit, quote(offsets[3] <- offsets[3] + 5L), "its scores ('scores') hold 9 values where its offsets and counts need 14"),
    list(knn_fit, quote(offsets[1] <- -1L), "its offsets ('offsets') must be"),
    list(knn_fit, quote(knots <- knots[-1]), "its knots ('knots') must be"),
    list(knn_fit, quote(knots[1] <- NA), "its knots ('knots') must be"),
    list(knn_fit, quote(counts[1] <- counts[1] + 1L), "its category and knot counts ('counts') do not match"),
    list(knn_fit, quote(types <- rep(-1L, length(types))), "its variable types ('types') do not match"),
    list(knn_fit, quote(records <- records[-1, ]), "its row order ('order') is not an order of its 149"),
    list(knn_fit, quote(records <- records[, -2]), "its training records must be a matrix"),
    list(knn_fit, quote(records[3, 1] <- 3), "its training records hold a class outside 0 .. 2"),
    list(knn_fit, quote(substitutes <- substitutes[-1]), "its substitutes ('substitutes')"),
    list(knn_fit, quote(k <- 150L), "its k must be a whole number from 1 to 149"),
    list(knn_fit, quote(largest_k <- NULL), "its largest k ('largest_k')"),
    list(knn_fit, quote(priors <- priors[1]), "its priors ('priors') must be 3 positive numbers"),
    list(discriminant_fit, quote(w_inv_m <- w_inv_m[1:2, , drop = FALSE]), "its discriminant coefficients"),
    list(discriminant_fit, quote(eigenvectors <- eigenvectors[, 1:2]), "its eigenvectors must be a 3 by 3 matrix"),
    list(discriminant_fit, quote(eigenvalues <- NULL), "its eigenvalues must be 3 finite numbers"),
    list(discriminant_fit, quote(centres <- centres[-1, , drop = FALSE]), "its class centres ('centres') must be a 3 by 2 matrix"),
    list(discriminant_fit, quote(spread <- spread[1, 1, drop = FALSE]), "its class spread ('spread') must be a 2 by 2 matrix"),
    list(discriminant_fit, quote(dims <- -1L), "its number of discriminant dimensions ('dims') is damaged"))
  for (case in cases) {
    fit <- damaged(case[[1]], case[[2]])
    label <- deparse(case[[2]])
    for (call in list(function() predict(fit), function() predict(fit, new)))
      expect_error(call(), paste0("'object' is not a sound zelmor fit: ", case[[3]]), fixed = TRUE, label = label)
  }
  # the parts outside the core
  wrong <- list(
    list(function(f) { f$classes <- f$classes[c(1, 1, 2)]; f }, "its classes must be two or more distinct names"),
    list(function(f) { f$classes <- f$classes[1:2]; f }, "its training records hold a class outside 0 .. 1"),
    list(function(f) { f$method <- "svm"; f }, "its method must be \"knn\" or \"discriminant\""),
    list(function(f) { f$model <- c(f$model, "colour"); f }, "its model names variables that it does not describe"),
    list(function(f) { f$variables[[cat_var]]$levels <- NULL; f }, "the description of a model variable is damaged"),
    list(function(f) { f$core <- NULL; f }, "it has no 'core' list"))
  for (case in wrong)
    expect_error(predict(case[[1]](knn_fit), new), paste0("not a sound zelmor fit: ", case[[2]]), fixed = TRUE)
  expect_error(predict(damaged(knn_fit, quote(scores <- NULL))), "; fit it again with zelmor()", fixed = TRUE)
})

test_that("the core refuses a fit whose scores do not reach its offsets", {
  core <- knn_fit$core
  core$scores <- core$scores[1:2]
  expect_error(zelmor:::neighbours_left_out(core, 3L),
               "zelmor: the prediction failed: the core refused the data handed to it; please report it", fixed = TRUE)
})
