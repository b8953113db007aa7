# Whether a fit object is still what zelmor() made: a fit changed or damaged
# since would send the core outside the arrays it is handed, so predict()
# checks every part the core reads before it calls the core.

check_fit <- function(object) {
  fault <- fit_fault(object)
  if (!is.null(fault))
    stop(sprintf("'object' is not a sound zelmor fit: %s; fit it again with zelmor()", fault), call. = FALSE)
  invisible(object)
}

# Whether x holds n whole numbers from lowest to highest.
whole_numbers <- function(x, n, lowest = -Inf, highest = Inf) {
  is.numeric(x) && is.null(dim(x)) && length(x) == n && all(is.finite(x)) && all(x == round(x)) &&
    all(x >= lowest & x <= highest)
}

finite_numbers <- function(x, n) is.numeric(x) && length(x) == n && all(is.finite(x))

variable_is_sound <- function(v) {
  if (!is.list(v) || !is.character(v$name) || !is.numeric(v$type) || length(v$type) != 1L) return(FALSE)
  if (v$type == type_numeric)
    finite_numbers(v$knots, length(v$knots)) && finite_numbers(v$shift, 1L) && finite_numbers(v$centre, 1L) &&
      finite_numbers(v$scale, 1L) && v$scale > 0 && finite_numbers(v$range, 2L) && v$range[1L] <= v$range[2L]
  else is.character(v$levels) && !anyNA(v$levels)
}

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
  model <- object$variables[object$model]
  if (!all(vapply(model, variable_is_sound, TRUE))) return("the description of a model variable is damaged")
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
  knots <- sum(counts[numeric])
  if (!finite_numbers(knots_or_zero(core$knots), max(knots, 1L)) || length(core$knots) != knots)
    return(sprintf("its knots ('knots') must be %d finite numbers, not %d", knots, length(core$knots)))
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
    if (!is.numeric(core$scores) || length(core$scores) < needed)
      return(sprintf("its scores ('scores') hold %d values where its offsets and counts need %d",
                     length(core$scores), needed))
    if (!whole_numbers(core$k, 1L, 1, n - 1L)) return(sprintf("its k must be a whole number from 1 to %d", n - 1L))
    if (!whole_numbers(core$largest_k, 1L, core$k, n - 1L))
      return(sprintf("its largest k ('largest_k') must be a whole number from %d to %d", core$k, n - 1L))
  } else {
    if (!finite_numbers(core$eigenvalues, K)) return(sprintf("its eigenvalues must be %d finite numbers", K))
    if (!is.matrix(core$eigenvectors) || !is.numeric(core$eigenvectors) || !identical(dim(core$eigenvectors), c(K, K)))
      return(sprintf("its eigenvectors must be a %d by %d matrix", K, K))
    w <- core$w_inv_m
    if (!is.matrix(w) || !is.numeric(w) || ncol(w) != K || nrow(w) < needed)
      return(sprintf("its discriminant coefficients ('w_inv_m') must be a matrix of %d columns and at least %d rows",
                     K, needed))
    dims <- core$dims
    if (!whole_numbers(dims, 1L, 0, K)) return("its number of discriminant dimensions ('dims') is damaged")
    if (!is.matrix(core$centres) || !is.numeric(core$centres) || !identical(dim(core$centres), c(K, dims)))
      return(sprintf("its class centres ('centres') must be a %d by %d matrix", K, dims))
    if (!is.matrix(core$spread) || !is.numeric(core$spread) || !identical(dim(core$spread), c(dims, dims)))
      return(sprintf("its class spread ('spread') must be a %d by %d matrix", dims, dims))
    rule <- core$class_rule
    if (!finite_numbers(rule, 2L + K + K * dims^2) || !(rule[1] %in% 0:1) || !(rule[2] > 0))
      return(sprintf("its class rule ('class_rule') must be %d finite numbers, the first 0 or 1, the second positive",
                     2L + K + K * dims^2))
  }
  NULL
}
