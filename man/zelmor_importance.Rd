\name{zelmor_importance}
\alias{zelmor_importance}
\alias{zelmor_importance.zelmor}
\alias{zelmor_importance.zelmor_ensemble}
\alias{print.zelmor_importance}
\alias{plot.zelmor_importance}
\title{Variable importance of a zelmor fit or ensemble}
\description{
  For every predictor: the share of fits whose model it entered, and the
  mean decrease in accuracy when its values are permuted among the rows
  that a fit classifies honestly (the permutation importance of random
  forests).
}
\usage{
zelmor_importance(object, ...)
\method{zelmor_importance}{zelmor_ensemble}(object, repeats = 1, threads = NULL, ...)
\method{zelmor_importance}{zelmor}(object, repeats = 10, threads = NULL, ...)
\method{plot}{zelmor_importance}(x, ...)
}
\arguments{
  \item{object}{a \code{\link{zelmor}} fit or ensemble.}
  \item{repeats}{permutations per variable and member (or per variable, for
    a single fit), averaged.}
  \item{threads}{for an ensemble, members at a time, as in \code{zelmor()};
    for a single fit, threads of its neighbour search.}
  \item{x}{the importance table.}
  \item{\dots}{for \code{plot}, graphical arguments; otherwise unused.}
}
\details{
  For an ensemble, each member classifies its out-of-bag rows as they are
  and with one predictor's values permuted among them; the decrease in its
  accuracy is averaged over all members, a member whose model lacks the
  predictor counting 0, and \code{se} is its standard error over the
  members. The members run side by side as in \code{zelmor()}, every
  member's permutations from a seed drawn first, so the result is the same
  on any backend. For a single fit of the neighbour route, the rows are the
  training rows, each classified by the others (the fit's leave-one-out
  classification, as \code{fitted()} gives it) with the variable permuted
  among all of them; for a discriminant fit, the training rows as it
  classifies them. Permutations draw from R's random number generator.
}
\value{
  A data frame of class \code{"zelmor_importance"}, one row per predictor:
  \code{entered}, \code{decrease} and, for an ensemble, \code{se}.
  \code{plot} draws the decrease (with one standard error either side) and
  the share entered.
}
\seealso{\code{\link{zelmor_ensemble}}, \code{\link{zelmor_caret}}.}
\examples{
set.seed(1)
fit <- zelmor(Species ~ ., iris, members = 10, threads = 1)
zelmor_importance(fit)
}
