# zelmor_caret(): zelmor tuned and resampled by caret::train().

# Iris with a factor and some missing values, as a user's x would be.
caret_x <- local({
  set.seed(9)
  x <- iris[, 1:4]
  x$petals <- cut(x$Petal.Length, c(0, 2, 5, 7), labels = c("short", "mid", "long"))
  x$Sepal.Width[c(3, 70)] <- NA
  x
})

# caret loaded quietly: loading it may warn about the system's time zone,
# and train() attaches it with its dependencies.
skip_without_caret <- function() {
  if (!suppressWarnings(requireNamespace("caret", quietly = TRUE))) skip("caret is not installed")
}
train <- function(...) suppressPackageStartupMessages(caret::train(...))

test_that("train() tunes k and knots with class probabilities and keeps a zelmor fit", {
  skip_without_caret()
  set.seed(2)
  grid <- expand.grid(k = c(1, 5), knots = c(1, 3), members = 1)
  tuned <- train(caret_x, iris$Species, method = zelmor_caret(), tuneGrid = grid, metric = "logLoss",
                        trControl = caret::trainControl(method = "cv", number = 3, classProbs = TRUE,
                                                        summaryFunction = caret::mnLogLoss),
                        folds = 3)
  expect_identical(nrow(tuned$results), 4L)
  expect_true(all(is.finite(tuned$results$logLoss)))
  expect_s3_class(tuned$finalModel, "zelmor")
  expect_identical(tuned$finalModel$k, as.integer(tuned$bestTune$k))
  expect_true("petals" %in% names(tuned$finalModel$variables))
  shares <- predict(tuned, caret_x[c(1, 60, 120), ], type = "prob")
  expect_identical(names(shares), levels(iris$Species))
  expect_equal(rowSums(shares), rep(1, 3), ignore_attr = TRUE)
  classes <- predict(tuned, caret_x[c(1, 60, 120), ])
  expect_identical(levels(classes), levels(iris$Species))
  expect_identical(as.integer(classes), unname(apply(shares, 1, which.max)))
})

test_that("a matrix with names that are no R names trains and predicts", {
  skip_without_caret()
  x <- as.matrix(iris[, 1:4])
  colnames(x) <- c("sepal length", "sepal width", ".outcome", "petal width")
  set.seed(2)
  tuned <- train(x, iris$Species, method = zelmor_caret(), tuneGrid = data.frame(k = 3, knots = 2, members = 1),
                        trControl = caret::trainControl(method = "none"), folds = 3)
  expect_true(all(tuned$finalModel$model %in% colnames(x)))
  expect_identical(length(predict(tuned, x[1:5, ])), 5L)
  # the fit keeps no copy of the data in its formula's environment
  expect_identical(environment(formula(tuned$finalModel)), baseenv())
})

test_that("the default grid takes odd k, and knots only for numeric predictors", {
  model <- zelmor_caret()
  grid <- model$grid(caret_x, iris$Species, len = 3)
  expect_identical(sort(unique(grid$k)), c(1L, 3L, 5L))
  expect_identical(sort(unique(grid$knots)), 2:4)
  factors <- caret_x["petals"]
  expect_identical(model$grid(factors, iris$Species, len = 2), expand.grid(k = c(1L, 3L), knots = 3L, members = 1L))
  set.seed(1)
  random <- model$grid(caret_x, iris$Species, len = 6, search = "random")
  expect_true(all(random$k %% 2 == 1 & random$k <= 30 & random$knots %in% 1:6 & random$members == 1L))
  expect_identical(model$sort(grid)[1, c("k", "knots")], data.frame(k = 5L, knots = 2L), ignore_attr = TRUE)
})

test_that("members is tuned too, and varImp() gives the permutation importance", {
  skip_without_caret()
  set.seed(4)
  tuned <- train(caret_x, iris$Species, method = zelmor_caret(),
                 tuneGrid = expand.grid(k = 3, knots = 2, members = c(1, 3)),
                 trControl = caret::trainControl(method = "cv", number = 2), folds = 3, threads = 1)
  expect_identical(sort(tuned$results$members), c(1, 3))
  final <- tuned$finalModel
  expect_s3_class(final, if (tuned$bestTune$members == 1) "zelmor" else "zelmor_ensemble")
  set.seed(9)
  importance <- caret::varImp(tuned, scale = FALSE)$importance
  set.seed(9)
  direct <- zelmor_importance(final)
  expect_identical(importance$Overall, direct[rownames(importance), "decrease"])
  expect_setequal(rownames(importance), names(caret_x))
})
