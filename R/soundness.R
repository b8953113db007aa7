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

# Whether x holds n whole numbers from lowest to highest.
whole_numbers <- function(x, n, lowest = -Inf, highest = Inf) {
  is.numeric(x) && is.null(dim(x)) && length(x) == n && all(is.finite(x)) && all(x == round(x)) &&
    all(x >= lowest & x <= highest)
}

finite_numbers <- function(x, n) is.numeric(x) && length(x) == n && all(is.finite(x))

# A finite numeric matrix of the given rows and columns (rows NA: any number).
finite_matrix <- function(x, rows, columns) {
  is.matrix(x) && is.numeric(x) && (is.na(rows) || nrow(x) == rows) && ncol(x) == columns && all(is.finite(x))
}

sorted_values <- function(x) length(x) < 2L || all(diff(x) >= 0)

# Standardised values lie within the square root of the rows of 0, and knots
# within outlier_ratio of it: a shift above that is damage.
largest_shift <- outlier_ratio + 1

variable_is_sound <- function(v) {
  if (!is.list(v) || !is.character(v$name) || !is.character(v$kind) || length(v$kind) != 1L ||
      !is.numeric(v$type) || length(v$type) != 1L) return(FALSE)
  if (v$type == type_numeric)
    finite_numbers(v$knots, length(v$knots)) && length(v$knots) >= 1L && sorted_values(v$knots) &&
      finite_numbers(v$standard_knots, length(v$knots)) && sorted_values(v$standard_knots) &&
      whole_numbers(v$shift, 1L, 0, largest_shift) &&
      all(vapply(v[c("origin", "unit", "u_centre", "u_scale", "centre", "scale")], finite_numbers, NA, 1L)) &&
      v$unit > 0 && v$u_scale > 0 && v$scale > 0 && finite_numbers(v$range, 2L) && v$range[1L] <= v$range[2L]
  else is.character(v$levels) && length(v$levels) >= 1L && !anyNA(v$levels)
}

# Error rates: numbers from 0 to 1, NA allowed.
rates <- function(x) is.numeric(x) && all(is.na(x) | (x >= 0 & x <= 1))

# The first fault found, as part of a sentence, or NULL.
fit_fault <- function(object) {
  core <- object$core
  classes <- object$classes
  if (!is.list(object) || !is.list(core)) return("it has no 'core' list")
  if (!(identical(object$method, "knn") || identical(object$method, "discriminant")))
    return("its method must be \"knn\" or \"discriminant\"")
  if (!is.character(classes) || length(classes) < 2L || anyNA(classes) || anyDuplicated(classes))
    return("its classes must be two or more distinct names")
  K <- length(classes)
  if (!is.character(object$model) || !all(object$model %in% names(object$variables)))
    return("its model names variables that it does not describe")
  if (!is.list(object$variables) || !all(vapply(object$variables, variable_is_sound, TRUE)))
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
  if (length(object$row_names) != n)
    return(sprintf("it names %d training rows, not %d", length(object$row_names), n))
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
  if (!finite_numbers(knots_or_zero(core$knots), max(knots, 1L)) || length(core$knots) != knots)
    return(sprintf("its knots ('knots') must be %d finite numbers, not %d", knots, length(core$knots)))
  if (knots > 0L && !all(vapply(split(core$knots, rep(which(numeric), counts[numeric])), sorted_values, NA)))
    return("its knots ('knots') must be sorted within each variable")
  substitutes <- core$substitutes
  if (!finite_numbers(substitutes, p) ||
      !all(substitutes[!numeric] == round(substitutes[!numeric]) & substitutes[!numeric] >= 0 &
           substitutes[!numeric] < counts[!numeric]))
    return("its substitutes ('substitutes') must be a value of each variable")
  if (!whole_numbers(core$prior_code, 1L, 1, 4)) return("its prior code ('prior_code') must be 1, 2, 3 or 4")
  if (!finite_numbers(core$priors, K) || any(core$priors <= 0))
    return(sprintf("its priors ('priors') must be %d positive numbers", K))

  if (!whole_numbers(core$offsets, p, 0)) return(sprintf("its offsets ('offsets') must be %d whole numbers of at least 0", p))
  needed <- max(0, core$offsets + counts)
  if (object$method == "knn") {
    # a column of scores for each dimension
    if (!is.numeric(core$scores) || NROW(core$scores) < needed)
      return(sprintf("its scores ('scores') hold %d values where its offsets and counts need %d",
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
      return(sprintf("its discriminant coefficients ('w_inv_m') must be a finite matrix of %d columns and at least %d rows",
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
  summary_fault(object, n, K)
}

# The parts that print(), summary() and plot() read.
summary_fault <- function(object, n, K) {
  named <- function(x) is.character(x) && !anyNA(x) && all(x %in% names(object$variables))
  if (!whole_numbers(object$n, 1L, n, n)) return(sprintf("its number of training rows ('n') must be %d", n))
  if (!whole_numbers(object$dropped, 1L, 0)) return("its count of dropped rows ('dropped') is damaged")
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
  if (!whole_numbers(object$size, 1L, 0, length(object$variables)))
    return(sprintf("its size must be a whole number from 0 to %d", length(object$variables)))
  if (!rates(object$cv_error) || length(object$cv_error) != 1L) return("its cross-validated error ('cv_error') must be a rate")
  confusion <- object$confusion
  if (!is.matrix(confusion) || !whole_numbers(as.vector(confusion), K * K, 0) || !identical(dim(confusion), c(K, K)))
    return(sprintf("its confusion matrix must be a %d by %d matrix of counts", K, K))
  priors <- object$priors
  if (!finite_numbers(priors, K) || any(priors <= 0) || abs(sum(priors) - 1) > 1e-8)
    return(sprintf("its priors must be %d positive numbers that sum to 1", K))
  test <- object$test
  if (!is.null(test) && (!is.list(test) || !whole_numbers(test$n, 1L, 1) || !rates(test$error) ||
                         length(test$predicted) != test$n))
    return("its test results ('test') are damaged")
  NULL
}
