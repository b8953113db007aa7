# Class probabilities of the neighbour route that log loss and ROC can take:
# the k neighbours' vote shares smoothed toward equal shares,
#   (k * share + alpha / K) / (k + alpha),
# so that no probability is exactly 0 or 1.  The vote has weighed the prior
# in already; equal shares keep the order of the shares, ties included, so
# the class of largest probability is still the class the vote gives.  alpha
# is the one of least leave-one-out log loss of the training rows' own votes
# (each row's shares when the other rows classify it), found once by the fit.

smoothing_range <- c(0.01, 100)

# The fit's alpha, for a neighbour fit (NULL for a discriminant one).
vote_smoothing <- function(object) {
  if (object$method != "knn") return(NULL)
  core <- object$core
  K <- length(object$classes)
  shares <- matrix(neighbours_left_out(core, K)$shares, ncol = K, byrow = TRUE)
  truth <- as.integer(core$records[, 1L]) + 1L
  own <- shares[cbind(seq_along(truth), truth)]
  loss <- function(log_alpha) {
    alpha <- exp(log_alpha)
    -sum(log((core$k * own + alpha / K) / (core$k + alpha)))
  }
  exp(stats::optimize(loss, log(smoothing_range))$minimum)
}

# Vote shares (rows x classes) smoothed as the fit found best.
smoothed_votes <- function(shares, object) {
  k <- object$core$k
  alpha <- object$core$smoothing
  (k * shares + alpha / ncol(shares)) / (k + alpha)
}
