# Data frame <-> the core's arrays.  The core sees one row per record: the
# class code (0 .. K-1) first, then one double per variable: a category code
# (0 .. count-1) or a numeric value.  Any entry below -99 is a missing value
# there, so real numeric values are kept above it by a shift per variable.

# Type codes of the core.
type_numeric <- -5L
type_unordered <- -1L
type_increasing <- 1L

# What the core reads as a missing entry.
missing_code <- -1000
# Entries below this are missing to the core; real values are kept above it.
missing_limit <- -99

# How each kind of column is held.
variable_kind <- function(x, name) {
  if (!is.null(dim(x)))
    stop(sprintf("predictor '%s' is a matrix; give each of its columns a predictor of its own", name),
         call. = FALSE)
  if (is.ordered(x)) return("ordered")
  if (is.factor(x)) return("factor")
  if (is.logical(x)) return("logical")
  if (is.character(x)) return("character")
  if (is.numeric(x)) return("numeric")
  stop(sprintf("predictor '%s' is of class '%s'; zelmor takes numeric, factor, ordered, logical and character predictors",
               name, class(x)[1L]), call. = FALSE)
}

# Categories present in the training rows, in the order of the factor's levels
# (sorted for character columns).
observed_levels <- function(x, kind) {
  present <- unique(as.character(x[!is.na(x)]))
  all <- switch(kind, factor = , ordered = levels(x), logical = c("FALSE", "TRUE"), sort(present))
  all[all %in% present]
}

# n knots: the smallest value and the quantiles at 1/n, 2/n, ...; knots that
# coincide are kept once.  Never more knots than distinct values: where the
# quantiles would place more (they interpolate between values), or n reaches
# the number of values, the knots are the distinct values themselves.
place_knots <- function(x, n) {
  x <- x[!is.na(x)]
  values <- sort(unique(x))
  if (n >= length(x)) return(values)
  knots <- unique(quantile(x, probs = (seq_len(n) - 1) / n, names = FALSE, type = 7))
  if (length(knots) > length(values)) values else knots
}

check_knots_argument <- function(knots, numeric_names) {
  if (is.list(knots)) {
    given <- names(knots)
    if (is.null(given) || any(given == ""))
      stop("'knots' given as a list must name the variable of every element", call. = FALSE)
    unknown <- setdiff(given, numeric_names)
    if (length(unknown) > 0L)
      stop(sprintf("'knots' names %s, which %s not a numeric predictor of the model",
                   paste0("'", unknown, "'", collapse = ", "), if (length(unknown) > 1L) "are" else "is"),
           call. = FALSE)
    for (v in given) {
      t <- knots[[v]]
      if (!is.numeric(t) || length(t) == 0L || any(!is.finite(t)))
        stop(sprintf("'knots': the knots of '%s' must be finite numbers, not %s", v, deparse1(t)), call. = FALSE)
    }
  } else if (!is_whole(knots, 1) || any(knots > .Machine$integer.max)) {
    stop(sprintf("'knots' must be whole numbers %s or a named list of knots, not %s",
                 whole_range(knots, 1, .Machine$integer.max), show_value(knots)), call. = FALSE)
  }
  invisible(knots)
}

# One description per predictor: what prediction needs to encode new data
# the same way.  'others' are further values (the test rows) that the shift
# must keep above the missing-value limit too.
describe_variables <- function(columns, knots, others = NULL) {
  nm <- names(columns)
  kinds <- mapply(variable_kind, columns, nm)
  check_knots_argument(knots, nm[kinds == "numeric"])
  out <- vector("list", length(columns))
  for (j in seq_along(columns)) {
    x <- columns[[j]]
    v <- list(name = nm[j], kind = kinds[[j]])
    if (v$kind == "numeric") {
      x <- as.double(x)
      if (any(is.infinite(x)))
        stop(sprintf("predictor '%s' has infinite values; recode them or set them to NA", nm[j]), call. = FALSE)
      if (all(is.na(x)))
        stop(sprintf("predictor '%s' has no value in the training rows", nm[j]), call. = FALSE)
      # the fit sums squares of differences over the rows; they must stay finite
      spread <- sum((x - min(x, na.rm = TRUE))^2, na.rm = TRUE)
      if (!is.finite(spread) || spread > 1e300)
        stop(sprintf("predictor '%s' spans too wide a range (%s to %s) for the fit's sums of squares; rescale it",
                     nm[j], format(min(x, na.rm = TRUE)), format(max(x, na.rm = TRUE))), call. = FALSE)
      # test values of the wrong type, or not finite, are refused when they are encoded
      o <- others[[nm[j]]]
      o <- if (is.numeric(o) && !is.factor(o)) o[is.finite(o)]
      check_outliers(x, o, nm[j])
      t <- if (is.list(knots)) knots[[nm[j]]] else NULL
      v$type <- type_numeric
      v$knots <- if (is.null(t)) place_knots(x, if (is.list(knots)) 3L else knots) else sort(unique(as.double(t)))
      v$range <- range(x, na.rm = TRUE)
      lowest <- suppressWarnings(min(x, o, v$knots, na.rm = TRUE))
      v$shift <- if (lowest <= missing_limit) ceiling(-lowest) else 0
    } else {
      v$type <- if (v$kind == "ordered") type_increasing else type_unordered
      v$levels <- observed_levels(x, v$kind)
      if (length(v$levels) == 0L)
        stop(sprintf("predictor '%s' has no value in the training rows", nm[j]), call. = FALSE)
    }
    out[[j]] <- v
  }
  names(out) <- nm
  check_category_total(out)
  out
}

category_count <- function(v) if (v$type == type_numeric) length(v$knots) else length(v$levels)

# The knots of the numeric variables one after another, on the core's scale.
core_knots <- function(variables) {
  unlist(lapply(variables, function(v) if (v$type == type_numeric) v$knots + v$shift), use.names = FALSE)
}

# A column in the core's coding: category codes matched by name, numeric
# values shifted; NA becomes 'fill' (by default the missing code).
encode_column <- function(v, x, what, fill = missing_code) {
  if (v$type == type_numeric) {
    if (!is.numeric(x))
      stop(sprintf("'%s': variable '%s' must be numeric, as in the training data, not %s", what, v$name,
                   class(x)[1L]), call. = FALSE)
    if (any(is.infinite(x)))
      stop(sprintf("'%s': variable '%s' has infinite values; recode them or set them to NA", what, v$name),
           call. = FALSE)
    out <- as.double(x) + v$shift
  } else {
    if (!is.null(dim(x)) || !(is.factor(x) || is.character(x) || is.logical(x)))
      stop(sprintf("'%s': variable '%s' must be %s, as in the training data, not %s", what, v$name,
                   switch(v$kind, logical = "logical", character = "character", "a factor"), class(x)[1L]),
           call. = FALSE)
    labels <- as.character(x)
    out <- match(labels, v$levels) - 1
    unseen <- unique(labels[!is.na(labels) & is.na(out)])
    if (length(unseen) > 0L)
      stop(sprintf("'%s': %s '%s' has new %s %s, not seen in the training data", what,
                   if (v$kind %in% c("factor", "ordered")) "factor" else "variable", v$name,
                   if (length(unseen) > 1L) "levels" else "level", paste(unseen, collapse = ", ")),
           call. = FALSE)
  }
  out[is.na(out)] <- fill
  out
}

# Records in the core's layout, one row each: class code, then the variables.
# 'fill' gives, per variable, what stands for NA (the missing code without it).
encode_records <- function(variables, columns, classes, what, fill = NULL) {
  if (is.null(fill)) fill <- rep(missing_code, length(variables))
  x <- unlist(lapply(seq_along(variables), function(j)
    encode_column(variables[[j]], columns[[variables[[j]]$name]], what, fill[j])))
  x <- matrix(as.double(x), nrow = length(classes), ncol = length(variables), dimnames = list(NULL, names(variables)))
  cbind(class = as.double(classes), x)
}

# The shape every per-row matrix of the core takes across .C: row after row.
row_major <- function(m) as.double(t(m))

# The core's substitute of a variable, on the scale of the data.
reported_substitute <- function(v, code) {
  if (v$type == type_numeric) return(code - v$shift)
  if (code < 0 || code >= length(v$levels)) return(NA)
  v$levels[code + 1]
}

is_whole <- function(x, lowest = -Inf) {
  is.numeric(x) && length(x) > 0L && all(is.finite(x)) && all(x == round(x)) && all(x >= lowest)
}
