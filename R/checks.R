# Argument checks: each stops with a message that names the argument and
# shows the value it was given.

show_value <- function(x) {
  if (is.null(x)) return("NULL")
  # a factor as its labels, not its codes
  if (is.factor(x)) return(sprintf("factor(%s)", show_value(as.character(x))))
  text <- deparse1(x, collapse = " ", control = c("keepNA", "niceNames"))
  if (nchar(text) > 60L) paste0(substr(text, 1L, 57L), "...") else text
}

arg_error <- function(name, must, x) {
  stop(sprintf("'%s' must be %s, not %s", name, must, show_value(x)), call. = FALSE)
}

# Whole numbers are handed to the core as integers: R's integer range bounds
# them all.
check_whole <- function(x, name, lowest, highest = .Machine$integer.max, single = TRUE) {
  ok <- is_whole(x, lowest) && all(x <= highest) && (!single || length(x) == 1L)
  if (!ok) arg_error(name, sprintf("%s %s", if (single) "a whole number" else "whole numbers",
                                   whole_range(x, lowest, highest)), x)
  as.integer(x)
}

# The range a whole number must lie in, as a message gives it: the upper
# bound is named where there is one below the integer range, or where the
# value is above it.
whole_range <- function(x, lowest, highest) {
  beyond <- is_whole(x, lowest) && any(x > highest)
  if (highest < .Machine$integer.max || beyond) sprintf("from %s to %s", format(lowest), format(highest))
  else sprintf("of at least %s", format(lowest))
}

check_number <- function(x, name, lowest, above = FALSE) {
  ok <- is.numeric(x) && length(x) == 1L && is.finite(x) && (if (above) x > lowest else x >= lowest)
  if (!ok) arg_error(name, if (lowest == -Inf) "a finite number"
                           else sprintf("a finite number %s %s", if (above) "above" else "of at least", format(lowest)), x)
  as.double(x)
}

check_flag <- function(x, name) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) arg_error(name, "TRUE or FALSE", x)
  x
}

# verbose: TRUE/FALSE or a diagnostic level 0 .. 5.
check_verbose <- function(x) {
  if (is.logical(x) && length(x) == 1L && !is.na(x)) return(as.integer(x))
  check_whole(x, "verbose", 0, 5)
}

# The arguments that matched none: an error as R gives it for a function
# without '...', so that a misspelt setting is not silently ignored.
check_unused <- function(unused) {
  if (length(unused) == 0L) return(invisible())
  given <- if (is.null(names(unused))) rep("", length(unused)) else names(unused)
  stop(sprintf("unused argument%s (%s)", if (length(unused) > 1L) "s" else "",
               paste0(ifelse(nzchar(given), paste(given, "= "), ""), vapply(unused, deparse1, ""), collapse = ", ")),
       call. = FALSE)
}

check_choice <- function(x, name, choices) {
  if (!is.character(x) || length(x) != 1L || !(x %in% choices))
    arg_error(name, paste0("one of ", paste0('"', choices, '"', collapse = ", ")), x)
  x
}

# Below this share of the largest prior a class's weight in the vote, or
# its discriminant, leaves the range the core's arithmetic holds.
smallest_prior_ratio <- 1e-12

# The prior as the user means it, as MASS::lda does: each class's probability
# in the population the fit is for (normalised to sum to 1), by default the
# training frequencies.  "none" is the default's old name.  'y' holds the
# training classes.
prior_setting <- function(prior, y) {
  classes <- levels(y)
  frequencies <- stats::setNames(as.vector(table(y)) / length(y), classes)
  must <- "\"frequencies\", \"equal\", \"none\" or a named vector of positive numbers"
  if (is.character(prior)) {
    if (length(prior) != 1L || !(prior %in% c("frequencies", "equal", "none"))) arg_error("prior", must, prior)
    if (prior != "equal") return(list(name = prior, probabilities = frequencies, frequencies = frequencies, plain = TRUE))
    return(list(name = prior, probabilities = stats::setNames(rep(1 / length(classes), length(classes)), classes),
                frequencies = frequencies, plain = FALSE))
  }
  if (!is.numeric(prior) || is.null(names(prior)) || any(!is.finite(prior)) || any(prior <= 0))
    arg_error("prior", must, prior)
  if (!setequal(names(prior), classes) || anyDuplicated(names(prior)))
    stop(sprintf("'prior' must name each class once (%s), not %s", paste(classes, collapse = ", "),
                 paste(names(prior), collapse = ", ")), call. = FALSE)
  if (min(prior) < smallest_prior_ratio * max(prior))
    arg_error("prior", sprintf("positive numbers, none below %g times the largest", smallest_prior_ratio), prior)
  # scaled by the largest first, so that their sum stays finite
  prior <- as.double(prior[classes]) / max(prior)
  probabilities <- stats::setNames(prior / sum(prior), classes)
  # the training frequencies given as numbers are the default, to the bit
  plain <- max(abs(probabilities - frequencies)) <= 1e-12
  list(name = "given", probabilities = if (plain) frequencies else probabilities, frequencies = frequencies,
       plain = plain)
}

# What the core of a route is handed for the prior: a prior code and values.
# The neighbour vote weighs a neighbour of class q by 1 / value[q]: values
# of frequency[q] / prior[q] divide out the training frequencies and multiply
# in the prior.  The discriminant takes the values as the classes'
# probabilities.  At the training frequencies neither needs a prior (code 4):
# the vote is plain, and the discriminant's classes weigh by their shares of
# the training rows.
# The costs that measure a fit's errors in the prior's population rather
# than in the training rows' mix (NULL at the training frequencies): a
# misclassified row of class c weighs prior[c] / frequency[c], so that an
# error rate is the sum over the classes of prior[c] times the class's own
# error rate.  The core takes them as a matrix, row the true class,
# row-major.  The frequencies are those of all the fit's training rows (a
# member's drawn rows), not each fold's own: with folds of equal size the
# pooled error is then exactly the prior-weighted one, where a fold's own
# shares would be noisy for a rare class, and undefined for one the fold
# lacks.
core_cost <- function(prior) {
  if (prior$plain) return(NULL)
  f <- prior$frequencies
  weights <- ifelse(f > 0, prior$probabilities / f, 0)
  K <- length(weights)
  costs <- matrix(weights, K, K) * (1 - diag(K))
  as.vector(t(costs))
}

core_prior <- function(prior, method) {
  K <- length(prior$probabilities)
  if (prior$plain) return(list(code = 4L, values = rep(1 / K, K)))
  values <- if (method == "knn") prior$frequencies / prior$probabilities else prior$probabilities
  list(code = 3L, values = unname(values / sum(values)))
}
