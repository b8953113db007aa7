# Predictors that would make a fit go wrong quietly, or at great cost: an
# identifier among the categorical ones, a numeric value far from all the
# others, more categories and knots than the core can hold.

# A categorical predictor with about one category per row (an identifier
# that y ~ . took in) cannot classify new rows, and the fit's time and memory
# grow fast with its categories.  The warning comes at once, not after the
# fit, so that a long fit can be stopped.
identifier_share <- 0.5
identifier_least <- 20L

warn_identifiers <- function(columns, n) {
  for (name in names(columns)) {
    x <- columns[[name]]
    if (!(is.factor(x) || is.character(x))) next
    count <- length(unique(x[!is.na(x)]))
    if (count >= max(identifier_least, identifier_share * n))
      warning(sprintf(paste0("zelmor: predictor '%s' has %d categories in %d training rows, nearly one per row: ",
                             "an identifier? It makes the fit slow and large; leave it out of the predictors"),
                      name, count, n), call. = FALSE, immediate. = TRUE)
  }
}

# One value far beyond the spread of the others, such as a code for a missing
# value: standardised with the others, it leaves them too close together for
# the fit to tell apart.  The spread is that of the middle half of the values
# (of the distinct values where most values are one).  New values beyond the
# training range are held to it, so only the training values count.
outlier_ratio <- 1e6

check_outliers <- function(x, name) {
  x <- x[!is.na(x)]
  middle <- function(v) diff(quantile(v, c(0.25, 0.75), names = FALSE))
  spread <- middle(x)
  if (spread == 0) spread <- middle(unique(x))
  centre <- stats::median(x)
  far <- x[which.max(abs(x - centre))]
  if (spread > 0 && abs(far - centre) > outlier_ratio * spread)
    stop(sprintf(paste0("predictor '%s' has a value (%s) more than a million times the spread of its middle ",
                        "values (%s) away from them, too far for the fit to tell the others apart; set such values ",
                        "to NA if they stand for missing ones, or transform the predictor (for instance rank() or log())"),
                 name, format(far), format(spread, digits = 3)), call. = FALSE)
}

# The core's bound on the category and knot columns of one fit.
largest_category_total <- 65535L

check_category_total <- function(variables) {
  counts <- vapply(variables, category_count, 1L)
  if (sum(counts) <= largest_category_total) return(invisible())
  top <- utils::head(order(counts, decreasing = TRUE), 3L)
  stop(sprintf(paste0("the predictors have %d categories and knots in all, more than the %d a fit can hold ",
                      "(most: %s); leave out predictors with many categories, or give fewer knots"),
               sum(counts), largest_category_total,
               paste(sprintf("'%s' %d", names(variables)[top], counts[top]), collapse = ", ")), call. = FALSE)
}

# Training rows that repeat another row exactly, class included, have a twin
# among their neighbours in every fold that holds the twin: cross-validation
# and leave-one-out then find them easy, and their errors are too low for new
# rows, if the repeats are copies of the same cases.  Values of few levels
# repeat by chance (every row of the Titanic data repeats one; numbers
# rounded to one digit often do), so the warning is for data with numeric
# predictors of many values whose rows repeat a tenth of the rows more often
# than such chance explains: the chance that two rows agree on each of those
# values, as if the columns were independent, from the rows without their
# repeats.  Numeric predictors of a few values (scores 1 to 10) act as
# categories, and repeat as categories do.
duplicate_share <- 0.1
many_values <- 20L

warn_duplicates <- function(columns, y) {
  n <- length(y)
  distinct <- vapply(columns, function(x) if (is.numeric(x) && !is.factor(x)) length(unique(x)) else 0L, 1L)
  numeric <- distinct >= many_values
  # a row repeats another only where each of its values does
  if (!any(numeric) || 1 - max(distinct) / n < duplicate_share) return(invisible())
  values <- row_codes(columns[numeric])
  if (mean(duplicated(values)) < duplicate_share) return(invisible())
  repeats <- duplicated(row_codes(c(list(values), columns[!numeric], list(y))))
  first <- !repeats
  agree <- prod(vapply(columns[numeric], function(x) {
    x <- x[first]
    sum((tabulate(match(x, unique(x))) / length(x))^2)
  }, 1))
  # the share of n rows that repeat an earlier one when each falls in one of
  # 1 / agree equally likely cells
  cells <- 1 / agree
  by_chance <- 1 - cells * -expm1(n * log1p(-1 / cells)) / n
  if (mean(repeats) - by_chance < duplicate_share) return(invisible())
  warning(sprintf(paste0("zelmor: %d of the %d training rows (%.0f%%) repeat another row exactly; if they are copies ",
                         "of the same cases, the cross-validated and leave-one-out errors are too low, since a copy ",
                         "of each such row is among its neighbours: give each case once"),
                  sum(repeats), n, 100 * mean(repeats)), call. = FALSE, immediate. = TRUE)
}

# One whole number per row, the same for rows with the same values (NA
# matching NA): column codes combined pairwise, renumbered after each.
row_codes <- function(columns) {
  codes <- rep(1, length(columns[[1L]]))
  for (x in columns) {
    value <- match(x, unique(x))
    key <- codes * (max(value) + 1) + value
    codes <- match(key, unique(key))
  }
  codes
}
