# Whether a fit object is still what zelmor() made: a fit changed or damaged
# since would send the core outside the arrays it is handed, or a method to
# wrong answers, so every function that reads a fit checks every part it
# may read first.  'what' names the argument that holds the fit.

check_fit <- function(object, what = "object") {
  fault <- fit_fault(object)
  if (!is.null(fault))
    stop(sprintf("'%s' is not a sound zelmor fit: %s; fit it again with zelmor()", what, fault), call. = FALSE)
  invisible(object)
}

# Whether x holds n whole numbers from lowest to highest, in R's integer
# range (the messages and the core take them as integers).
whole_numbers <- function(x, n, lowest = -.Machine$integer.max, highest = .Machine$integer.max) {
  is.numeric(x) && is.null(dim(x)) && length(x) == n && all(is.finite(x)) && all(x == round(x)) &&
    all(x >= lowest & x <= highest)
}

finite_numbers <- function(x, n) is.numeric(x) && is.null(dim(x)) && length(x) == n && all(is.finite(x))

# A finite numeric matrix of the given rows and columns (rows NA: any number).
finite_matrix <- function(x, rows, columns) {
  is.matrix(x) && is.numeric(x) && (is.na(rows) || nrow(x) == rows) && ncol(x) == columns && all(is.finite(x))
}

sorted_values <- function(x) length(x) < 2L || all(diff(x) >= 0)

# x and y equal up to the roundings of the arithmetic that made one from the
# other, relative to 'size'.
close_to <- function(x, y, size) isTRUE(all(abs(x - y) <= 1e-9 * size))

# Standardised values lie within the square root of the rows of 0, and knots
# within outlier_ratio of it: a shift above that is damage.
largest_shift <- outlier_ratio + 1

variable_kinds <- c("numeric", "factor", "ordered", "logical", "character")

# A variable's description, named 'name' in the fit: its kind and type
# agree, and a numeric one's standardisation, knots and range hold together.
variable_is_sound <- function(v, name) {
  if (!is.list(v) || !identical(v$name, name) || !is.character(v$kind) || length(v$kind) != 1L ||
      !(v$kind %in% variable_kinds) || !whole_numbers(v$type, 1L)) return(FALSE)
  numeric <- v$kind == "numeric"
  if (v$type != (if (numeric) type_numeric else if (v$kind == "ordered") type_increasing else type_unordered))
    return(FALSE)
  if (!numeric)
    return(is.character(v$levels) && is.null(dim(v$levels)) && length(v$levels) >= 1L && !anyNA(v$levels) &&
             !anyDuplicated(v$levels) && is.atomic(v$substitute) && length(v$substitute) == 1L &&
             (is.na(v$substitute) || v$substitute %in% v$levels))
  parts <- c("origin", "unit", "u_centre", "u_scale", "centre", "scale", "substitute")
  if (!all(vapply(v[parts], finite_numbers, NA, 1L)) || !(v$unit > 0 && v$u_scale > 0 && v$scale > 0) ||
      !close_to(v$centre, v$origin + v$u_centre * v$unit, abs(v$centre) + v$unit) ||
      !close_to(v$scale, v$u_scale * v$unit, v$scale)) return(FALSE)
  finite_numbers(v$knots, length(v$knots)) && length(v$knots) >= 1L && sorted_values(v$knots) &&
    finite_numbers(v$standard_knots, length(v$knots)) && sorted_values(v$standard_knots) &&
    close_to(in_data_units(v, v$standard_knots), v$knots, v$unit + 1e-3 * max(abs(v$knots))) &&
    whole_numbers(v$shift, 1L, 0, largest_shift) && finite_numbers(v$range, 2L) && v$range[1L] <= v$range[2L]
}

# The standardised training range of a numeric variable, as the core sees
# it (shifted): every training record and substitute lies within it.
core_range <- function(v) {
  ends <- standardised(v, v$range) + v$shift
  ends + c(-1, 1) * 1e-9 * max(1, diff(ends))
}

# Error rates: numbers from 0 to 1, NA allowed.
rates <- function(x) is.numeric(x) && all(is.na(x) | (x >= 0 & x <= 1))

# The first fault found, as part of a sentence, or NULL.
fit_fault <- function(object) {
  fault <- model_fault(object)
  if (!is.null(fault)) return(fault)
  n <- nrow(object$core$records)
  if (length(object$row_names) != n)
    return(sprintf("it names %d training rows, not %d", length(object$row_names), n))
  summary_fault(object, n, length(object$classes))
}

# The first fault of the parts that classify: the model, its variables and
# the core's arrays (an ensemble's members have these alone).
model_fault <- function(object) {
  if (!is.list(object) || !is.list(object$core)) return("it has no 'core' list")
  core <- object$core
  classes <- object$classes
  if (!(identical(object$method, "knn") || identical(object$method, "discriminant")))
    return("its method must be \"knn\" or \"discriminant\"")
  if (!is.character(classes) || !is.null(dim(classes)) || length(classes) < 2L || anyNA(classes) ||
      anyDuplicated(classes))
    return("its classes must be two or more distinct names")
  K <- length(classes)
  variables <- object$variables
  if (!is.list(variables) || !is.null(dim(variables)) || !is.character(names(variables)) ||
      anyNA(names(variables)) || anyDuplicated(names(variables)))
    return("its variables ('variables') must be a list of them under distinct names")
  # the model's variables are in the order of the variables, as the core's records hold them
  if (!is.character(object$model) || !identical(object$model, names(variables)[names(variables) %in% object$model]))
    return("its model names variables that it does not describe")
  if (!all(vapply(names(variables), function(name) variable_is_sound(variables[[name]], name), NA)))
    return("the description of a variable is damaged")
  model <- object$variables[object$model]
  p <- length(model)
  numeric <- vapply(model, function(v) v$type == type_numeric, TRUE)

  records <- core$records
  if (!is.matrix(records) || !is.numeric(records) || nrow(records) < 2L || ncol(records) != p + 1L)
    return(sprintf("its training records must be a matrix of two or more rows and %d columns", p + 1L))
  n <- nrow(records)
  if (!whole_numbers(core$order, n, 1, n) || anyDuplicated(core$order))
    return(sprintf("its row order ('order') is not an order of its %d training rows", n))
  if (!all(is.finite(records))) return("its training records are not all finite")
  if (!whole_numbers(records[, 1L], n, 0, K - 1L))
    return(sprintf("its training records hold a class outside 0 .. %d", K - 1L))

  counts <- core$counts
  if (!whole_numbers(counts, p, 1) || any(counts != vapply(model, category_count, 1L)))
    return("its category and knot counts ('counts') do not match its variables")
  if (!whole_numbers(core$types, p) || !all(core$types %in% c(type_numeric, -1L, 0L, 1L)) ||
      any((core$types == type_numeric) != numeric))
    return("its variable types ('types') do not match its variables")
  for (j in which(!numeric)) {
    if (!whole_numbers(records[, j + 1L], n, 0, counts[j] - 1L))
      return(sprintf("its training records of '%s' hold a category outside 0 .. %d", names(model)[j], counts[j] - 1L))
  }
  if (any(numeric) && !all(records[, 1L + which(numeric)] > missing_limit))
    return(sprintf("its training records of numeric variables must lie above %d", missing_limit))
  knots <- sum(counts[numeric])
  if (!(is.null(core$knots) || is.numeric(core$knots)) || !finite_numbers(knots_or_zero(core$knots), max(knots, 1L)) ||
      length(core$knots) != knots)
    return(sprintf("its knots ('knots') must be %d finite numbers, not %d", knots, length(core$knots)))
  if (knots > 0L && !all(vapply(split(core$knots, rep(which(numeric), counts[numeric])), sorted_values, NA)))
    return("its knots ('knots') must be sorted within each variable")
  if (knots > 0L && any(core$knots != core_knots(model)))
    return("its knots ('knots') are not those of its variables")
  substitutes <- core$substitutes
  if (!finite_numbers(substitutes, p) ||
      !all(substitutes[!numeric] == round(substitutes[!numeric]) & substitutes[!numeric] >= 0 &
           substitutes[!numeric] < counts[!numeric]))
    return("its substitutes ('substitutes') must be a value of each variable")
  for (j in which(numeric)) {
    ends <- core_range(model[[j]])
    values <- c(records[, j + 1L], substitutes[j])
    if (any(values < ends[1L] | values > ends[2L]))
      return(sprintf("its training records or substitute of '%s' lie outside its training range", names(model)[j]))
  }
  # the substitutes it reports are the core's
  reported <- lapply(seq_len(p), function(j) reported_substitute(model[[j]], substitutes[j]))
  if (!all(vapply(seq_len(p), function(j)
    if (numeric[j]) close_to(model[[j]]$substitute, reported[[j]], model[[j]]$unit)
    else identical(model[[j]]$substitute, reported[[j]]), NA)))
    return("its variables' substitutes are not those of its records ('substitutes')")
  if (!whole_numbers(core$prior_code, 1L, 1, 4)) return("its prior code ('prior_code') must be 1, 2, 3 or 4")
  if (!finite_numbers(core$priors, K) || any(core$priors <= 0))
    return(sprintf("its priors ('priors') must be %d positive numbers", K))

  if (!whole_numbers(core$offsets, p, 0)) return(sprintf("its offsets ('offsets') must be %d whole numbers of at least 0", p))
  needed <- max(0, core$offsets + as.double(counts))
  if (object$method == "knn") {
    # a column of scores for each dimension
    if (!is.numeric(core$scores) || NROW(core$scores) < needed)
      return(sprintf("its scores ('scores') hold %d values where its offsets and counts need %.0f",
                     NROW(core$scores), needed))
    if (!all(is.finite(core$scores))) return("its scores ('scores') are not all finite")
    d <- NCOL(core$scores)
    if (d > 1L && !(finite_numbers(core$dim_weights, d) && all(core$dim_weights > 0)))
      return(sprintf("its dimension weights ('dim_weights') must be %d positive numbers", d))
    if (!whole_numbers(core$k, 1L, 1, n - 1L)) return(sprintf("its k must be a whole number from 1 to %d", n - 1L))
    if (!whole_numbers(core$largest_k, 1L, core$k, n - 1L))
      return(sprintf("its largest k ('largest_k') must be a whole number from %d to %d", core$k, n - 1L))
    if (!finite_numbers(core$smoothing, 1L) || !(core$smoothing > 0))
      return("its smoothing of the vote shares ('smoothing') must be one positive number")
  } else {
    if (!finite_numbers(core$eigenvalues, K)) return(sprintf("its eigenvalues must be %d finite numbers", K))
    if (!finite_matrix(core$eigenvectors, K, K)) return(sprintf("its eigenvectors must be a finite %d by %d matrix", K, K))
    w <- core$w_inv_m
    if (!finite_matrix(w, NA, K) || nrow(w) < needed)
      return(sprintf("its discriminant coefficients ('w_inv_m') must be a finite matrix of %d columns and at least %.0f rows",
                     K, needed))
    dims <- core$dims
    if (!whole_numbers(dims, 1L, 0, K)) return("its number of discriminant dimensions ('dims') is damaged")
    if (!finite_matrix(core$centres, K, dims))
      return(sprintf("its class centres ('centres') must be a finite %d by %d matrix", K, dims))
    if (!finite_matrix(core$spread, dims, dims))
      return(sprintf("its class spread ('spread') must be a finite %d by %d matrix", dims, dims))
    rule <- core$class_rule
    if (!finite_numbers(rule, 2L + K + K * dims^2) || !(rule[1] %in% 0:1) || !(rule[2] > 0))
      return(sprintf("its class rule ('class_rule') must be %d finite numbers, the first 0 or 1, the second positive",
                     2L + K + K * dims^2))
  }
  # each variable's columns follow those of the one before it
  if (any(core$offsets != cumsum(c(0, as.double(counts)))[seq_len(p)]))
    return("its offsets ('offsets') must place each variable's columns after those of the one before it")
  NULL
}

# The parts that print(), summary() and plot() read.
summary_fault <- function(object, n, K) {
  named <- function(x) is.character(x) && !anyNA(x) && !anyDuplicated(x) && all(x %in% names(object$variables))
  if (!whole_numbers(object$n, 1L, n, n)) return(sprintf("its number of training rows ('n') must be %d", n))
  if (!whole_numbers(object$dropped, 1L, 0)) return("its count of dropped rows ('dropped') is damaged")
  if (!inherits(object$terms, "formula")) return("its terms ('terms') are not a formula's terms")
  if (!inputs_are_sound(object$inputs, object$model))
    return("its inputs ('inputs') do not say how to read each variable of its model")
  if (!named(object$entered) || !named(object$marked))
    return("its variables entered or marked name variables that it does not describe")
  if (!isTRUE(object$stopped_early) && !isFALSE(object$stopped_early)) return("its 'stopped_early' must be TRUE or FALSE")
  if (!whole_numbers(object$folds, 1L, 1, n)) return(sprintf("its number of folds must be a whole number from 1 to %d", n))
  k <- object$k_candidates
  if (!whole_numbers(k, length(k), 1, n - 1L) || length(k) == 0L)
    return(sprintf("its candidate k ('k_candidates') must be whole numbers from 1 to %d", n - 1L))
  if (object$method == "knn" && !(whole_numbers(object$k, 1L) && object$k == object$core$k && object$k %in% k))
    return("its k must be the core's k, one of its candidates")
  cv <- object$cv
  if (!is.matrix(cv) || !rates(cv) || nrow(cv) < 1L || ncol(cv) != (if (object$method == "knn") length(k) else 1L))
    return("its cross-validation table ('cv') must hold an error rate per size and candidate k")
  if (object$method == "knn" && !identical(object$dims, NCOL(object$core$scores)))
    return("its number of score dimensions ('dims') must be that of its scores")
  if (!is.null(object$cv_dims) && !(is.matrix(object$cv_dims) && rates(object$cv_dims)))
    return("its cross-validation table by dimensions ('cv_dims') must hold error rates")
  settings <- object$settings
  if (!is.list(settings) || !(is.null(settings$rule) || (is.character(settings$rule) && length(settings$rule) == 1L)))
    return("its settings ('settings') are damaged")
  if (!whole_numbers(object$size, 1L, 0, length(object$variables)))
    return(sprintf("its size must be a whole number from 0 to %d", length(object$variables)))
  if (!rates(object$cv_error) || length(object$cv_error) != 1L) return("its cross-validated error ('cv_error') must be a rate")
  confusion <- object$confusion
  if (!is.matrix(confusion) || !whole_numbers(as.vector(confusion), K * K, 0) || !identical(dim(confusion), c(K, K)))
    return(sprintf("its confusion matrix must be a %d by %d matrix of counts", K, K))
  test <- object$test
  if (!test_is_sound(test, object$classes)) return("its test results ('test') are damaged")
  counted <- if (is.null(test)) n else test$n
  if (sum(confusion) != counted) return(sprintf("its confusion matrix must count its %d rows", counted))
  if (!is.null(test) && !close_to(test$error, error_rate(confusion), 1))
    return("its test error ('test') is not that of its confusion matrix")
  if (!is.character(object$prior) || length(object$prior) != 1L ||
      !(object$prior %in% c("frequencies", "equal", "none", "given")))
    return("its prior's name ('prior') must be \"frequencies\", \"equal\", \"none\" or \"given\"")
  if (!choice_is_sound(object$choice)) return("its table of candidates ('choice') is damaged")
  priors <- object$priors
  if (!finite_numbers(priors, K) || any(priors <= 0) || abs(sum(priors) - 1) > 1e-8)
    return(sprintf("its priors must be %d positive numbers that sum to 1", K))
  NULL
}

# How prediction reads each variable of the model from new data.
inputs_are_sound <- function(inputs, model) {
  is.list(inputs) && all(model %in% names(inputs)) &&
    all(vapply(inputs[model], function(u) is.list(u) && is.language(u$expr) && is.character(u$reads), NA))
}

# The test rows' results, or none.
test_is_sound <- function(test, classes) {
  is.null(test) ||
    (is.list(test) && whole_numbers(test$n, 1L, 1) && rates(test$error) && length(test$error) == 1L &&
       is.factor(test$predicted) && identical(levels(test$predicted), classes) && length(test$predicted) == test$n)
}

# The candidates a fit chose among (fit_and_choose()), one of them kept; or
# none, for a fit that had one.
choice_is_sound <- function(choice) {
  if (is.null(choice)) return(TRUE)
  is.data.frame(choice) && is.list(choice) && nrow(choice) >= 1L && all(c("method", "knots", "cv_error", "sound", "kept") %in% names(choice)) &&
    is.character(choice$method) && all(choice$method %in% c("knn", "discriminant")) &&
    is.numeric(choice$knots) && rates(choice$cv_error) && is.logical(choice$sound) && !anyNA(choice$sound) &&
    is.logical(choice$kept) && !anyNA(choice$kept) && sum(choice$kept) == 1L
}
