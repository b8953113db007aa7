# Whether an ensemble is still what zelmor(..., members = B) made: its own
# parts, and each member's model as the members' prediction reads it (the
# single fit's check of the parts that classify, on the member with its
# records made again).  Every function that reads an ensemble checks it
# first.

check_ensemble <- function(object, what = "object") {
  fault <- ensemble_fault(object)
  if (!is.null(fault))
    stop(sprintf("'%s' is not a sound zelmor ensemble: %s; fit it again with zelmor()", what, fault), call. = FALSE)
  invisible(object)
}

# A description of one of the ensemble's variables (ensemble_variables()).
ensemble_variable_is_sound <- function(v, name) {
  if (!is.list(v) || !identical(v$name, name) || !is.character(v$kind) || length(v$kind) != 1L ||
      !(v$kind %in% variable_kinds) || !whole_numbers(v$type, 1L)) return(FALSE)
  if (v$kind == "numeric") return(v$type == type_numeric)
  v$type == type_unordered && is.character(v$levels) && is.null(dim(v$levels)) && !anyNA(v$levels) &&
    !anyDuplicated(v$levels)
}

# The first fault found, as part of a sentence, or NULL.
ensemble_fault <- function(object) {
  if (!is.list(object)) return("it is not a list")
  classes <- object$classes
  if (!is.character(classes) || !is.null(dim(classes)) || length(classes) < 2L || anyNA(classes) ||
      anyDuplicated(classes))
    return("its classes must be two or more distinct names")
  K <- length(classes)
  n <- object$n
  if (!whole_numbers(n, 1L, 2)) return("its number of training rows ('n') is damaged")
  y <- object$y
  if (!is.factor(y) || length(y) != n || !identical(levels(y), classes) || anyNA(y))
    return(sprintf("its training classes ('y') must be %d classes of its classes", n))
  if (length(object$row_names) != n) return(sprintf("it names %d training rows, not %d", length(object$row_names), n))
  if (!whole_numbers(object$dropped, 1L, 0)) return("its count of dropped rows ('dropped') is damaged")
  predictors <- object$predictors
  if (!is.character(predictors) || anyNA(predictors) || anyDuplicated(predictors))
    return("its predictors ('predictors') must be distinct names")
  model <- object$model
  if (!is.character(model) || !identical(model, predictors[predictors %in% model]))
    return("its model ('model') must name predictors, in their order")
  columns <- object$columns
  if (!is.data.frame(columns) || !is.list(columns) || !identical(names(columns), model) || nrow(columns) != n)
    return(sprintf("its training columns ('columns') must be a data frame of %d rows, one column a variable of its model", n))
  variables <- object$variables
  if (!is.list(variables) || !identical(names(variables), model) ||
      !all(vapply(model, function(name) ensemble_variable_is_sound(variables[[name]], name), NA)))
    return("the description of a variable is damaged")
  if (!inherits(object$terms, "formula")) return("its terms ('terms') are not a formula's terms")
  if (!inputs_are_sound(object$inputs, model))
    return("its inputs ('inputs') do not say how to read each variable of its model")
  fraction <- object$fraction
  if (!finite_numbers(fraction, 1L) || !(fraction > 0 && fraction < 1))
    return("its share of rows drawn ('fraction') must be a number above 0 and below 1")
  smoothing <- object$smoothing
  if (!finite_numbers(smoothing, 1L) || !(smoothing > 0))
    return("its smoothing of the shares ('smoothing') must be one positive number")
  members <- object$members
  if (!is.list(members) || !is.null(names(members)) || length(members) == 0L || !all(vapply(members, is.list, NA)))
    return("its members ('members') must be a list of fits")
  B <- length(members)
  for (b in seq_len(B)) {
    fault <- member_fault(object, members[[b]])
    if (!is.null(fault)) return(sprintf("its member %d of %d is damaged: %s", b, B, fault))
  }
  if (!oob_is_sound(object$oob, n, K, B, classes)) return("its out-of-bag results ('oob') are damaged")
  if (!test_is_sound(object$test, classes)) return("its test results ('test') are damaged")
  NULL
}

# A member's own parts, then its model with its records made again from the
# ensemble's rows.
member_fault <- function(object, part) {
  rows <- part$rows
  if (!whole_numbers(rows, length(rows), 1, object$n) || length(rows) < 2L || anyDuplicated(rows))
    return(sprintf("its training rows ('rows') must be two or more distinct rows of the %d", object$n))
  if (!is.character(part$classes) || !all(part$classes %in% object$classes))
    return("its classes must be classes of the ensemble")
  if (!is.list(part$core) || !whole_numbers(part$core$order, length(rows), 1, length(rows)) ||
      anyDuplicated(part$core$order))
    return(sprintf("its row order ('order') is not an order of its %d training rows", length(rows)))
  variables <- part$variables
  if (!is.character(part$model) || !all(part$model %in% object$model) || !is.list(variables) ||
      !identical(names(variables), part$model))
    return("its model names variables that it does not describe")
  if (!all(vapply(part$model, function(name) variable_is_sound(variables[[name]], name), NA)))
    return("the description of a variable is damaged")
  if (is.null(part$core$records) && !finite_numbers(part$core$training_fill, length(part$model)))
    return("its training records' substitutes ('training_fill') are damaged")
  if (!is.character(part$entered) || !all(part$entered %in% object$predictors) || !rates(part$cv_error) ||
      length(part$cv_error) != 1L || !whole_numbers(part$size, 1L, 0))
    return("its variables entered, size or cross-validated error are damaged")
  live <- tryCatch(live_member(object, part), error = function(e) NULL)
  if (is.null(live)) return("its training records cannot be made again from the ensemble's rows")
  model_fault(live)
}

# The out-of-bag classification (out_of_bag()): shares of n rows (NA for a
# row every member drew), their classes, and the counts and rates printed
# (the confusion matrix counting the rows not drawn by every member).
oob_is_sound <- function(oob, n, K, B, classes) {
  if (!is.list(oob)) return(FALSE)
  shares <- oob$shares
  is.matrix(shares) && is.numeric(shares) && identical(dim(shares), c(as.integer(n), K)) &&
    rates(shares) && is.factor(oob$decided) && identical(levels(oob$decided), classes) && length(oob$decided) == n &&
    whole_numbers(oob$members, n, 0, B) && whole_numbers(oob$unused, 1L, 0, n) && rates(oob$error) &&
    length(oob$error) == 1L && is.matrix(oob$confusion) && identical(dim(oob$confusion), c(K, K)) &&
    whole_numbers(as.vector(oob$confusion), K * K, 0) && sum(oob$confusion) == n - oob$unused && is.numeric(oob$curve) && length(oob$curve) == B &&
    rates(oob$curve)
}
