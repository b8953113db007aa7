# predict(): classes and class shares (the neighbour vote's, or the
# discriminant's probabilities) of new records, or of the training rows, each
# classified by the others on the neighbour route.

predict.zelmor <- function(object, newdata, type = c("class", "prob"), threads = NULL, ...) {
  check_unused(match.call(expand.dots = FALSE)$...)
  type <- check_choice(type[1L], "type", c("class", "prob"))
  if (!is.null(threads)) thread_count(threads, "'threads'")
  check_fit(object)
  core <- object$core
  K <- length(object$classes)
  training <- missing(newdata) || is.null(newdata)
  if (training) {
    # the training rows were handed to the core shuffled: back in their order
    back <- order(core$order)
    rows <- object$row_names
    records <- core$records
  } else {
    columns <- new_columns(object, newdata)
    records <- new_records(object, columns)
    back <- seq_len(nrow(records))
    rows <- rownames(columns)
  }
  out <- if (training && object$method == "knn") with_zelmor_threads(threads, neighbours_left_out(core, K))
         else classified(object, records, type, threads)
  if (type == "prob") {
    shares <- matrix(out$shares, ncol = K, byrow = TRUE, dimnames = list(NULL, object$classes))[back, , drop = FALSE]
    if (object$method == "knn") shares <- smoothed_votes(shares, object)
    rownames(shares) <- rows
    return(shares)
  }
  decided <- factor(object$classes[out$decided[back] + 1L], levels = object$classes)
  names(decided) <- rows
  decided
}

# The classes (0-based) or the class shares (row after row) of records, as
# type asks.
classified <- function(object, records, type, threads) {
  core <- object$core
  K <- length(object$classes)
  if (nrow(records) == 0L) return(list(decided = integer(), shares = numeric()))
  if (object$method == "discriminant")
    return(if (type == "prob") list(shares = shares_by_discriminant(core, records, K))
           else list(decided = classify_by_discriminant(core, records, K)))
  with_zelmor_threads(threads, if (type == "prob") list(shares = shares_by_neighbours(core, records, K))
                               else list(decided = classify_by_neighbours(core, records, K)))
}

# The fitted classes are the honest ones: each training row classified by the
# others (the neighbour route), as in the confusion matrix of summary().
fitted.zelmor <- function(object, ...) predict(object)

# The model's variables of new data (as new_columns() evaluates them) in the
# core's coding.  A category that the training rows did not have is missing,
# as NA is; one warning names them all.  The test rows of a fit are read the
# same way (test_rows()).
new_records <- function(object, newdata) {
  model <- object$variables[object$model]
  seen <- without_unseen(model, newdata)
  if (length(seen$unseen) > 0L) warning(unseen_levels_message(seen$unseen), call. = FALSE)
  encode_records(model, seen$columns, rep(0, nrow(newdata)), "newdata", fill = object$core$substitutes)
}

# The columns of the variables, each category the variable does not know set
# to NA; and those categories, by variable.  For a numeric variable a
# logical column of NA alone, as data.frame(x = NA) makes it, is missing
# values.
without_unseen <- function(variables, newdata) {
  columns <- lapply(variables, function(v) newdata[[v$name]])
  unseen <- list()
  for (v in variables) {
    x <- columns[[v$name]]
    if (v$type == type_numeric && is.logical(x) && is.null(dim(x)) && all(is.na(x))) columns[[v$name]] <- as.double(x)
    # a column of the wrong kind is refused when it is encoded
    if (v$type == type_numeric || !is.null(dim(x)) || !(is.factor(x) || is.character(x) || is.logical(x))) next
    labels <- as.character(x)
    new <- !is.na(labels) & !(labels %in% v$levels)
    if (!any(new)) next
    unseen[[v$name]] <- unique(labels[new])
    x[new] <- NA
    columns[[v$name]] <- x
  }
  list(columns = columns, unseen = unseen)
}

# One line for the new levels of every variable: the first few of each.
unseen_levels_message <- function(unseen, shown = 5L, what = "newdata") {
  each <- vapply(names(unseen), function(name) {
    levels <- unseen[[name]]
    more <- length(levels) - shown
    listed <- paste(utils::head(levels, shown), collapse = ", ")
    if (more > 0L) listed <- sprintf("%s and %d more", listed, more)
    sprintf("'%s' (%s)", name, listed)
  }, "")
  sprintf("'%s': levels not seen in the training data are treated as missing: %s", what,
          paste(each, collapse = ", "))
}
