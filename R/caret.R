# zelmor as a model of caret's train(): the model-information list of a
# custom model, tuning k and the number of knots, with class probabilities.

zelmor_caret <- function() {
  list(
    label = "Nearest neighbours on optimally scored variables (zelmor)",
    library = "zelmor",
    type = "Classification",
    parameters = data.frame(parameter = c("k", "knots"), class = c("numeric", "numeric"),
                            label = c("#Neighbors", "#Knots"), stringsAsFactors = FALSE),
    grid = caret_grid,
    loop = NULL,
    fit = function(x, y, wts, param, lev, last, classProbs, progress = FALSE, ...) {
      if (!is.null(wts)) stop("zelmor: case weights are not supported; train without 'weights'", call. = FALSE)
      zelmor_xy(x, y, k = param$k, knots = param$knots, method = "knn", progress = progress, ...)
    },
    predict = function(modelFit, newdata, submodels = NULL) {
      unname(predict(modelFit, predictor_frame(newdata)))
    },
    prob = function(modelFit, newdata, submodels = NULL) {
      shares <- predict(modelFit, predictor_frame(newdata), type = "prob")
      as.data.frame(shares, row.names = NULL, optional = TRUE)
    },
    predictors = function(x, ...) x$model,
    levels = function(x) x$classes,
    # more neighbours and fewer knots make the smoother classifier
    sort = function(x) x[order(-x$k, x$knots), , drop = FALSE],
    tags = c("Prototype Models", "Implicit Feature Selection", "Handle Missing Predictor Data"))
}

# Odd k, and knot counts only when there is a numeric predictor for them.
caret_grid <- function(x, y, len = NULL, search = "grid") {
  x <- predictor_frame(x)
  numeric <- any(vapply(x, function(column) is.numeric(column) && !is.factor(column), TRUE))
  if (search == "grid") {
    k <- seq(1L, by = 2L, length.out = len)
    knots <- if (numeric) seq_len(len) + 1L else 3L
    return(expand.grid(k = k, knots = knots))
  }
  top <- max(1L, nrow(x) %/% 5L)
  grid <- data.frame(k = sample(seq(1L, top, by = 2L), len, replace = TRUE),
                     knots = if (numeric) sample(1:6, len, replace = TRUE) else 3L)
  unique(grid)
}

# The predictors as a data frame: a matrix's columns become its columns.
predictor_frame <- function(x) {
  if (is.data.frame(x)) return(x)
  if (!is.matrix(x)) arg_error("x", "a data frame or a matrix", x)
  as.data.frame(x, stringsAsFactors = FALSE)
}

# zelmor() on predictors x and classes y through the formula method: every
# column of x a predictor, under its own name.  The formula is made in the
# base environment so that the fit holds no copy of the data.
zelmor_xy <- function(x, y, ...) {
  data <- predictor_frame(x)
  response <- make.unique(c(names(data), ".outcome"))[ncol(data) + 1L]
  data[[response]] <- y
  formula <- stats::as.formula(sprintf("`%s` ~ .", response), env = baseenv())
  zelmor(formula, data, ...)
}
