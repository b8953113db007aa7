\name{zelmor_ensemble}
\alias{zelmor_ensemble}
\alias{predict.zelmor_ensemble}
\alias{print.zelmor_ensemble}
\alias{summary.zelmor_ensemble}
\alias{print.summary.zelmor_ensemble}
\alias{plot.zelmor_ensemble}
\alias{fitted.zelmor_ensemble}
\alias{formula.zelmor_ensemble}
\alias{nobs.zelmor_ensemble}
\title{An ensemble of zelmor fits on subsamples}
\description{
  \code{zelmor(..., members = B)} with \eqn{B > 1} fits \eqn{B} members,
  each a \code{\link{zelmor}} fit with the call's other arguments on a
  subsample of the training rows: of each class, \code{round(fraction *} its
  rows\code{)} (at least one), drawn without replacement. A single fit is a
  high-variance procedure (which variables enter, how many knots, which
  route change from one resample to the next); the members' average is not.
  The result has class \code{"zelmor_ensemble"}.
}
\usage{
\method{predict}{zelmor_ensemble}(object, newdata, type = c("class", "prob"), threads = NULL, ...)
\method{print}{zelmor_ensemble}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{summary}{zelmor_ensemble}(object, ...)
\method{plot}{zelmor_ensemble}(x, which = c("oob", "importance"), ...)
\method{fitted}{zelmor_ensemble}(object, ...)
}
\arguments{
  \item{object, x}{an ensemble.}
  \item{newdata}{a data frame or matrix with the predictors; missing or
    \code{NULL} for the training rows out of bag.}
  \item{type}{\code{"class"} or \code{"prob"}: the average class shares,
    smoothed (see Details).}
  \item{threads}{threads of each member's neighbour search.}
  \item{digits}{significant digits shown.}
  \item{which}{\code{"oob"}: the out-of-bag error after each member;
    \code{"importance"}: \code{\link{zelmor_importance}}.}
  \item{\dots}{for \code{plot}, graphical arguments; otherwise unused.}
}
\details{
  \strong{Prediction.} Every member classifies the new rows; their class
  shares (the vote shares, or the discriminant's probabilities) are
  averaged, a class a member lacks counting 0, and the class is the largest
  average, ties going to the lowest class. \code{type = "prob"} gives the
  averages smoothed toward equal shares, \eqn{(s + \alpha/K) / (1 +
  \alpha)}{(s + alpha / K) / (1 + alpha)}, with the \eqn{\alpha}{alpha} of
  least out-of-bag log loss (component \code{smoothing}), so that no
  probability is 0 or 1; the order of the shares, and so the class, stays. New categories are treated as
  missing with one warning per call; a category that a member did not draw
  is missing to that member.

  \strong{Out of bag.} Each training row is classified by the members that
  did not draw it, in the same way. \code{fitted()} and \code{predict()}
  without \code{newdata} give these classes and shares; \code{print} and
  \code{summary} give their error and confusion matrix. A row that every
  member drew has none (\code{NA}) and is counted apart.

  An ensemble changed or damaged after the fit is refused by every function
  that reads it, as a single fit is (\code{\link{predict.zelmor}}): its own
  parts and each member's model are checked first.

  \strong{Parallel members.} The members are fitted side by side: on the
  workers of a \pkg{future} plan when one other than sequential is set
  (\code{future::plan(multisession)}, a cluster of machines, a scheduler;
  this needs \pkg{future.apply}), each member's search on one thread;
  otherwise on forked workers where the platform has them, as many as
  \code{threads} of \code{zelmor()} (by default
  \code{\link{zelmor_threads}()}), each member's search on one thread (or
  on the threads left over when there are fewer members). Every member's
  rows and random seed are drawn before any member starts, member after
  member, so the ensemble is the same on any backend and any number of
  workers, and its first \eqn{b} members are the ensemble of \eqn{b}
  members of the same seed. R's random stream is left where these draws
  left it. An error in a member stops the fit with one message naming the
  (first) member that failed; the members' warnings and messages are shown
  once each, with how many members gave them.

  \strong{Defaults.} \code{fraction} 0.5 and the recommended 25 members
  were chosen on splits 11 to 20 of the accuracy benchmark in the package
  sources (\file{bench/ensemble_choice.R}; the splits reported in
  \file{bench/README.md} are 1 to 10). Mean test error over its thirteen
  data sets, 25 members, in percent (a build before numeric variables were
  standardised): fraction 0.3 27.40, 0.4 27.13, 0.5
  26.99, 0.632 27.04, 0.75 27.06; at 0.5, 10 members 27.13, 25 26.99, 50
  27.07, 100 26.93. Each member's own cross-validation is most of its cost
  (\code{folds} + 1 selection runs per candidate fit); fewer folds make an
  ensemble faster, at some accuracy: on the same splits and the current
  build, the members' folds 10, 5 and 2 gave 26.48, 26.75 and 26.89 \%, and
  2 folds take about half the time of 10. On the reported splits the
  ensemble erred 26.35 \% on average, \code{randomForest} 28.46 \% and the
  single fit 27.33 \%.

  \strong{Choosing from the out-of-bag rows.} With \code{choice = "oob"}
  the members do not cross-validate: each runs one selection per candidate
  fit (route and knot count) on the rows it drew that classifies, after
  each addition, its out-of-bag rows (at most 100 of them, drawn up front);
  the members' error tables are pooled by size, \code{k} and dimensions,
  weighted by those rows, up to the smallest of the members' sizes; the
  candidate of the lowest pooled error is kept, its size, \code{k} and
  dimensions chosen by \code{rule}, and every member's final run is made
  at that choice. A member then costs one selection run per candidate and
  one final run in place of \code{folds} + 1 runs per candidate: on the fit scaling benchmark's problems
  (n 1000, 25 members) a quarter to a third of the time. On the choosing
  splits (sixteen data sets; \file{bench/oob_choice.R}) it erred 23.81 \%
  against 23.59 \% for the members' own folds, so it is not the default.
  With \code{choice = "oob_route"} each member keeps its own route and
  knots (the candidate of the lowest error on its own out-of-bag rows at
  its own size and \code{k} there) and the size, \code{k} and dimensions
  are pooled over the members that kept the same candidate, at the same
  cost: re-measured on the same splits, 23.79 \% against 24.06 \% for
  \code{"oob"} and 23.71 \% for \code{"members"}.
  Its out-of-bag error is then a little optimistic, since the same rows
  chose the model: 0.71 points below the test error on average there,
  against 0.32 points above it with the members' own folds.

  \strong{Size.} The ensemble keeps the training rows once, in the core's
  coding; each member keeps the rows it drew, its order, scores and model.
}
\value{
  For \code{predict}, a factor of classes or a matrix of class shares.
  The ensemble's components include \code{members} (one list per member:
  \code{method}, \code{classes}, \code{model}, \code{entered}, \code{size},
  \code{k}, \code{cv_error}, \code{rows}), \code{fraction}, \code{choice},
  \code{oob_choice} (with \code{choice = "oob"} or \code{"oob_route"}:
  each candidate's pooled out-of-bag error and size, how many members kept
  it, and whether any did), \code{oob}
  (\code{shares}, \code{decided}, \code{members}: how many members classify
  each row, \code{unused}, \code{error}, \code{confusion}, \code{curve}: the
  error after each member) and, with test rows, \code{test}.
}
\seealso{\code{\link{zelmor}}, \code{\link{zelmor_importance}}.}
\examples{
set.seed(1)
fit <- zelmor(Species ~ ., iris, members = 10, threads = 1)
fit
predict(fit, iris[c(1, 51, 101), ], type = "prob")
}
