# The formula method: a formula and a data frame become the predictors and
# classes of the default method.  Each predictor is a variable of the model
# frame, a column or an expression of columns such as log(x); the fit keeps
# the expressions, so that prediction evaluates them on new data.

zelmor.formula <- function(formula, data, subset, na.action, ..., test = NULL) {
  cl <- match.call()
  cl[[1L]] <- as.name("zelmor")
  if (missing(data))
    stop("'data' is missing: give the data frame that holds the variables of the formula", call. = FALSE)
  if (is.matrix(data))
    stop("'data' is a matrix: give a data frame, as.data.frame(data), or the matrix itself as 'x' with the classes ",
         "as 'y', zelmor(x, y)", call. = FALSE)
  if (!is.data.frame(data)) arg_error("data", "a data frame", data)
  check_column_names(names(data), "data")
  if (!is.null(test) && !is.data.frame(test)) arg_error("test", "a data frame or NULL", test)

  tt <- model_terms(formula, data)
  # subset is evaluated as model.frame() evaluates it: in data, then where the formula was made
  if (!missing(subset))
    data <- data[subset_rows(eval(substitute(subset), data, environment(formula)), data), , drop = FALSE]
  mf <- frame_of(tt, data, "data")
  tt <- attr(mf, "terms")
  y <- frame_response(mf, "'data'")
  removed <- 0L
  if (!missing(na.action) && !is.null(na.action)) {
    kept <- response_rows(y, na.action)
    removed <- length(y) - length(kept)
    mf <- mf[kept, , drop = FALSE]
    y <- y[kept]
  }
  held <- NULL
  if (!is.null(test)) {
    tf <- frame_of(tt, test, "test")
    held <- list(columns = tf[predictor_positions(tt)], y = frame_response(tf, "'test'"))
  }

  columns <- mf[predictor_positions(tt)]
  columns[] <- lapply(columns, one_column)
  if (!is.null(held)) held$columns[] <- lapply(held$columns, one_column)
  fit <- zelmor.default(columns, y, ..., test = held$columns, test_y = held$y)
  fit$call <- cl
  fit$terms <- tt
  fit$inputs <- predictor_inputs(tt, names(mf), names(data))
  fit$dropped <- fit$dropped + removed
  fit
}

# A formula given as a string, zelmor("y ~ x1 + f", data), as lm() takes one;
# any other character argument (a character matrix of predictors) goes to
# the default method.
zelmor.character <- function(x, ...) {
  if (missing(x)) return(formula_first(match.call(), parent.frame()))
  if (!is.null(dim(x)) || length(x) != 1L || is.na(x) || !grepl("~", x, fixed = TRUE)) return(zelmor.default(x, ...))
  formula <- tryCatch(stats::as.formula(x, env = parent.frame()), error = function(e)
    stop(sprintf("'x' reads as a formula, but does not parse: %s", conditionMessage(e)), call. = FALSE))
  fit <- zelmor.formula(formula, ...)
  cl <- match.call()
  cl[[1L]] <- as.name("zelmor")
  names(cl)[2L] <- "formula"
  cl[[2L]] <- formula
  fit$call <- cl
  fit
}

# A call that names its formula, zelmor(data = d, formula = y ~ x) as lm()
# takes it, reaches a method without 'x': made again with the formula first,
# where the dispatch finds it.  NULL for a call without a formula.
formula_first <- function(cl, env) {
  at <- match("formula", names(cl))
  if (is.na(at)) return(NULL)
  cl <- cl[c(1L, at, seq_along(cl)[-c(1L, at)])]
  names(cl)[2L] <- ""
  cl[[1L]] <- zelmor
  eval(cl, env)
}

# Response and predictors of a formula, refusing what the classifier cannot
# take: interactions and offsets.  A predictor that is plainly the response
# (the response itself, or an expression of its variables alone) would make
# the classes predict themselves: it is dropped with a warning.
model_terms <- function(formula, data, what = "formula") {
  if (!inherits(formula, "formula") || length(formula) != 3L)
    stop(sprintf("'%s' must be a two-sided formula such as class ~ x + y, not %s", what,
                 deparse1(formula)), call. = FALSE)
  tt <- terms(formula, data = data)
  if (!is.null(attr(tt, "offset")))
    stop(sprintf("'%s': offset terms are not supported (%s)", what, deparse1(formula)), call. = FALSE)
  labels <- attr(tt, "term.labels")
  bars <- labels[vapply(labels, function(label) is_bar(str2lang(label)), NA)]
  if (length(bars) > 0L)
    stop(sprintf("'%s': '|' terms are not supported: %s; join the predictors with +", what,
                 paste(bars, collapse = ", ")), call. = FALSE)
  deep <- labels[attr(tt, "order") > 1L]
  if (length(deep) > 0L)
    stop(sprintf("'%s': interaction terms are not supported: %s; the classifier combines variables itself",
                 what, paste(deep, collapse = ", ")), call. = FALSE)
  vars <- as.list(attr(tt, "variables"))[-1L]
  response <- all.vars(vars[[attr(tt, "response")]])
  term_vars <- lapply(seq_along(labels), function(i) all.vars(vars[[which(attr(tt, "factors")[, i] > 0)]]))
  leaked <- which(vapply(term_vars, function(v) length(v) > 0L && all(v %in% response), NA))
  if (length(leaked) > 0L) {
    warning(sprintf("zelmor: the response appears among the predictors as %s; dropped from them",
                    paste0("'", labels[leaked], "'", collapse = ", ")), call. = FALSE)
    if (length(leaked) < length(labels)) tt <- stats::drop.terms(tt, leaked, keep.response = TRUE)
    labels <- labels[-leaked]
  }
  if (length(labels) == 0L)
    stop(sprintf("'%s' names no predictor: %s", what, deparse1(formula)), call. = FALSE)
  tt
}

# A term a | b (in parentheses or not), as mixed-model and conditioning
# formulas write it; I(a | b) is an expression of its own.
is_bar <- function(e) {
  while (is.call(e) && identical(e[[1L]], as.name("("))) e <- e[[2L]]
  is.call(e) && (identical(e[[1L]], as.name("|")) || identical(e[[1L]], as.name("||")))
}

# The rows of data that 'subset' picks: a logical vector over the rows (NA
# counting as FALSE) or row numbers.
subset_rows <- function(rows, data) {
  n <- nrow(data)
  if (is.logical(rows) && length(rows) == n) return(rows & !is.na(rows))
  if (is.numeric(rows) && is_whole(rows) && all(abs(rows) <= n) && (all(rows >= 0) || all(rows <= 0))) return(rows)
  arg_error("subset", sprintf("a logical vector over the %d rows of 'data' or row numbers", n), rows)
}

# A one-column matrix, such as scale(x) gives, is the vector it holds.
one_column <- function(x) if (is.matrix(x) && ncol(x) == 1L) x[, 1L] else x

# The predictor positions in the model frame of the terms.
predictor_positions <- function(tt) which(rowSums(attr(tt, "factors")) > 0)

# The model frame with every row kept, NA included.
frame_of <- function(tt, data, what) {
  tryCatch(model.frame(tt, data, na.action = na.pass),
           error = function(e) stop(sprintf("'%s': %s", what, conditionMessage(e)), call. = FALSE))
}

# The response of a model frame as classes, named in messages after the
# argument that held it.
frame_response <- function(mf, what) {
  name <- names(mf)[1L]
  response_factor(mf[[1L]], sprintf("%s: the response '%s'", what, name), sprintf("factor(%s) ~ ...", name))
}

# The rows that na.action keeps, given the response alone: the predictors'
# missing values have their substitutes.
response_rows <- function(y, na.action) {
  frame <- data.frame(response = y)
  kept <- tryCatch(match.fun(na.action)(frame), error = function(e)
    stop(sprintf("'na.action' refused the rows whose response is missing: %s", conditionMessage(e)), call. = FALSE))
  if (!is.data.frame(kept) || anyNA(match(rownames(kept), rownames(frame))))
    stop("'na.action' must be a function such as na.omit or na.fail that returns the rows it keeps", call. = FALSE)
  match(rownames(kept), rownames(frame))
}

# What prediction evaluates for each predictor, named as the model frame
# names it: its expression (with what model.frame keeps for prediction, such
# as the centre of scale()) and the columns of the data it reads.
predictor_inputs <- function(tt, frame_names, data_names) {
  vars <- attr(tt, "predvars")
  if (is.null(vars)) vars <- attr(tt, "variables")
  vars <- as.list(vars)[-1L]
  at <- predictor_positions(tt)
  stats::setNames(lapply(at, function(i) list(expr = vars[[i]], reads = intersect(all.vars(vars[[i]]), data_names))),
                  frame_names[at])
}

# The model's variables evaluated on new data (a data frame or matrix), as
# the fit evaluated them on its own.
new_columns <- function(object, newdata) {
  if (is.matrix(newdata)) newdata <- as.data.frame(newdata, stringsAsFactors = FALSE)
  if (!is.data.frame(newdata)) arg_error("newdata", "a data frame or a matrix", newdata)
  inputs <- object$inputs[object$model]
  reads <- lapply(inputs, function(u) u$reads)
  absent <- setdiff(unique(unlist(reads)), names(newdata))
  if (length(absent) > 0L) {
    # a column that expressions read is named with them
    shown <- vapply(absent, function(column) {
      users <- setdiff(names(reads)[vapply(reads, function(r) column %in% r, NA)], column)
      if (length(users)) sprintf("'%s' (for %s)", column, paste0("'", users, "'", collapse = ", "))
      else sprintf("'%s'", column)
    }, "")
    stop(sprintf("'newdata' lacks the model's variable%s %s", if (length(absent) > 1L) "s" else "",
                 paste(shown, collapse = ", ")), call. = FALSE)
  }
  env <- environment(object$terms)
  columns <- lapply(names(inputs), function(v) {
    value <- tryCatch(one_column(eval(inputs[[v]]$expr, newdata, env)),
                      error = function(e) stop(sprintf("'newdata': %s", conditionMessage(e)), call. = FALSE))
    if (NROW(value) != nrow(newdata))
      stop(sprintf("'newdata': the model's variable '%s' has %d values for %d rows", v, NROW(value), nrow(newdata)),
           call. = FALSE)
    value
  })
  columns <- list2DF(stats::setNames(columns, names(inputs)), nrow = nrow(newdata))
  rownames(columns) <- rownames(newdata)
  columns
}
