# zelmor as a model of caret's train(): the model-information list of a
# custom model, tuning k, the number of knots and the number of members (1:
# the single fit), with class probabilities and variable importance.

zelmor_caret <- function() {
  list(
    label = "Nearest neighbours on optimally scored variables (zelmor)",
    library = "zelmor",
    type = "Classification",
    parameters = data.frame(parameter = c("k", "knots", "members"), class = c("numeric", "numeric", "numeric"),
                            label = c("#Neighbors", "#Knots", "#Members"), stringsAsFactors = FALSE),
    grid = caret_grid,
    loop = NULL,
    fit = function(x, y, wts, param, lev, last, classProbs, progress = FALSE, ...) {
      if (!is.null(wts)) stop("zelmor: case weights are not supported; train without 'weights'", call. = FALSE)
      zelmor(x, y, k = param$k, knots = param$knots, members = param$members, method = "knn", progress = progress, ...)
    },
    predict = function(modelFit, newdata, submodels = NULL) {
      unname(predict(modelFit, newdata))
    },
    prob = function(modelFit, newdata, submodels = NULL) {
      shares <- predict(modelFit, newdata, type = "prob")
      as.data.frame(shares, row.names = NULL, optional = TRUE)
    },
    predictors = function(x, ...) x$model,
    levels = function(x) x$classes,
    varImp = function(object, ...) {
      importance <- zelmor_importance(object, ...)
      data.frame(Overall = importance$decrease, row.names = rownames(importance))
    },
    # more neighbours and fewer knots make the smoother classifier, one fit the simpler
    sort = function(x) x[order(-x$k, x$knots, x$members), , drop = FALSE],
    tags = c("Prototype Models", "Implicit Feature Selection", "Handle Missing Predictor Data"))
}

# Odd k, and knot counts only when there is a numeric predictor for them;
# the single fit (an ensemble is asked for through tuneGrid).
caret_grid <- function(x, y, len = NULL, search = "grid") {
  x <- predictor_frame(x, "x")
  numeric <- any(vapply(x, function(column) is.numeric(column) && !is.factor(column), TRUE))
  if (search == "grid") {
    k <- seq(1L, by = 2L, length.out = len)
    knots <- if (numeric) seq_len(len) + 1L else 3L
    return(expand.grid(k = k, knots = knots, members = 1L))
  }
  top <- max(1L, nrow(x) %/% 5L)
  grid <- data.frame(k = sample(seq(1L, top, by = 2L), len, replace = TRUE),
                     knots = if (numeric) sample(1:6, len, replace = TRUE) else 3L, members = 1L)
  unique(grid)
}
