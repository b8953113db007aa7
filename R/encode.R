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

# n knots: the smallest value and the quantiles at 1/n, 2/n, ... (R's
# quantile() of type 7); knots that coincide are kept once.  Never more
# knots than distinct values: where the quantiles would place more (they
# interpolate between values), or n reaches the number of values, the knots
# are the distinct values themselves.  'u' are the same values in other
# units (in the same order); the knots among them, placed alike, come back
# as 'among_u'.
place_knots <- function(x, n, u = x) {
  present <- !is.na(x)
  o <- order(x[present])
  x <- x[present][o]
  u <- u[present][o]
  distinct <- !duplicated(x)
  if (n >= length(x)) return(list(knots = x[distinct], among_u = u[distinct]))
  index <- 1 + (length(x) - 1) * (seq_len(n) - 1) / n
  lo <- floor(index)
  hi <- ceiling(index)
  knots <- x[lo]
  among_u <- u[lo]
  i <- which(index > lo & x[hi] != knots)
  h <- (index - lo)[i]
  knots[i] <- (1 - h) * knots[i] + h * x[hi[i]]
  among_u[i] <- (1 - h) * among_u[i] + h * u[hi[i]]
  first <- !duplicated(knots)
  if (sum(first) > sum(distinct)) return(list(knots = x[distinct], among_u = u[distinct]))
  list(knots = knots[first], among_u = among_u[first])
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

# Training rows without their constant numeric predictors: a variable of one
# value has no spread to standardise by and cannot tell classes apart.  Each
# is dropped with a warning; a fit needs one predictor left.
without_constant_columns <- function(train) {
  constant <- vapply(train$columns, function(x) {
    x <- if (is.numeric(x) && is.null(dim(x))) x[!is.na(x)]
    length(x) > 0L && all(x == x[1L])
  }, NA)
  if (!any(constant)) return(train)
  for (name in names(train$columns)[constant])
    warning(sprintf("zelmor: predictor '%s' has the one value %s in every training row; dropped", name,
                    format(train$columns[[name]][!is.na(train$columns[[name]])][1L])), call. = FALSE)
  if (all(constant)) stop("zelmor: every predictor is constant in the training rows; there is nothing to classify by",
                          call. = FALSE)
  train$columns <- train$columns[!constant]
  train
}

# One description per predictor: what prediction needs to encode new data
# the same way.  Numeric variables reach the core standardised (see
# numeric_standard()); the description keeps their knots and range in the
# data's units.
describe_variables <- function(columns, knots) {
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
      v <- c(v, numeric_standard(x, nm[j]))
      check_outliers(x, nm[j])
      v$range <- range(x, na.rm = TRUE)
      t <- if (is.list(knots)) knots[[nm[j]]] else NULL
      v$type <- type_numeric
      if (is.null(t)) {
        # placed among the values relative to the middle one too, where data
        # in other units gets the same knots
        placed <- place_knots(x, if (is.list(knots)) 3L else knots, relative(v, x))
        v$knots <- placed$knots
        v$standard_knots <- (placed$among_u - v$u_centre) / v$u_scale
      } else {
        v$knots <- sort(unique(as.double(t)))
        v$standard_knots <- standardised(v, v$knots)
      }
      # the standardised values lie within a few units of 0; knots given far
      # outside them would take the others' digits in the core's sums
      far <- abs(v$standard_knots) > outlier_ratio
      if (any(far))
        stop(sprintf("'knots': knot %s of '%s' lies too far outside its values (%s to %s); place the knots near them",
                     format(v$knots[far][1L]), nm[j], format(v$range[1L]), format(v$range[2L])), call. = FALSE)
      lowest <- min(standardised(v, x), v$standard_knots, na.rm = TRUE)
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

# A numeric variable's centre and scale: its mean and standard deviation in
# the training rows.  The core sees (x - centre) / scale, so that a fit (its
# ridge above all) does not depend on the variable's units.  It is computed
# from the values relative to a middle one ('origin'), divided by the largest
# deviation from it ('unit'): these relative values, and the mean and
# standard deviation of them ('u_centre', 'u_scale'), are the same to the bit
# for data multiplied by any factor that keeps its products exact (a power
# of two; a whole number for whole-numbered data), and the fit with them.
# Their squares stay finite for values of any size.
numeric_standard <- function(x, name) {
  x <- x[!is.na(x)]
  origin <- sort(x)[ceiling(length(x) / 2)]
  d <- x - origin
  if (!all(is.finite(d)))
    stop(sprintf("predictor '%s' spans too wide a range (%s to %s) for the fit's arithmetic; rescale it",
                 name, format(min(x)), format(max(x))), call. = FALSE)
  unit <- max(abs(d))
  u <- d / unit
  u_centre <- mean(u)
  u_scale <- sqrt(sum((u - u_centre)^2) / (length(u) - 1))
  if (!(unit > 0) || !is.finite(u_scale) || !(u_scale > 0) || !(u_scale * unit > 0))
    stop(sprintf("predictor '%s' has no spread in the training rows (its values run from %s to %s)",
                 name, format(min(x)), format(max(x))), call. = FALSE)
  list(origin = origin, unit = unit, u_centre = u_centre, u_scale = u_scale,
       centre = origin + u_centre * unit, scale = u_scale * unit)
}

# Values of a numeric variable relative to its middle value, and as the core
# sees them before the shift; and back.
relative <- function(v, x) (x - v$origin) / v$unit
standardised <- function(v, x) (relative(v, x) - v$u_centre) / v$u_scale
in_data_units <- function(v, z) v$origin + (z * v$u_scale + v$u_centre) * v$unit

category_count <- function(v) if (v$type == type_numeric) length(v$knots) else length(v$levels)

# The knots of the numeric variables one after another, on the core's scale.
core_knots <- function(variables) {
  unlist(lapply(variables, function(v) if (v$type == type_numeric) v$standard_knots + v$shift), use.names = FALSE)
}

# A column in the core's coding: category codes matched by name, numeric
# values held to the training range, standardised and shifted; NA becomes
# 'fill' (by default the missing code).
encode_column <- function(v, x, what, fill = missing_code) {
  if (v$type == type_numeric) {
    if (!is.numeric(x))
      stop(sprintf("'%s': variable '%s' must be numeric, as in the training data, not %s", what, v$name,
                   class(x)[1L]), call. = FALSE)
    if (any(is.infinite(x)))
      stop(sprintf("'%s': variable '%s' has infinite values; recode them or set them to NA", what, v$name),
           call. = FALSE)
    # beyond the training range a value scores as the nearest end does
    out <- standardised(v, pmin(pmax(as.double(x), v$range[1L]), v$range[2L])) + v$shift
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
  if (v$type == type_numeric) return(in_data_units(v, code - v$shift))
  if (code < 0 || code >= length(v$levels)) return(NA)
  v$levels[code + 1]
}

is_whole <- function(x, lowest = -Inf) {
  is.numeric(x) && length(x) > 0L && all(is.finite(x)) && all(x == round(x)) && all(x >= lowest)
}
