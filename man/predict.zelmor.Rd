\name{predict.zelmor}
\alias{predict.zelmor}
\alias{fitted.zelmor}
\title{Classify new records with a zelmor fit}
\description{
  Classifies new rows with a fit from \code{\link{zelmor}}, as classes or
  as the shares of the vote that decides them. Without new data, each
  training row is classified by the others.
}
\usage{
\method{predict}{zelmor}(object, newdata, type = c("class", "prob"), threads = NULL, ...)
\method{fitted}{zelmor}(object, ...)
}
\arguments{
  \item{object}{a fit from \code{\link{zelmor}}.}
  \item{newdata}{a data frame, or a matrix, with (at least) the columns
    that the model's variables read: for a formula fit the columns its
    expressions use (a fit on \code{log(x)} reads \code{x}), for a fit of
    the default method the columns of \code{x} by name. Other columns are
    ignored. If missing, each training row is classified by the other
    training rows.}
  \item{type}{\code{"class"} for a factor of classes, \code{"prob"} for a
    matrix of class probabilities with one column per class: the smoothed
    vote shares of the neighbour method, or the discriminant's
    probabilities (see Details); never exactly 0 or 1.}
  \item{threads}{the number of threads the neighbour search may use;
    \code{NULL} for the setting of \code{\link{zelmor_threads}}. The
    result does not depend on it.}
  \item{\dots}{none: an argument \code{predict} does not know (such as
    \code{proximity = TRUE} of another package's method) is an error.}
}
\details{
  Only the model's variables are read. A formula fit evaluates the
  expression of each of them on \code{newdata} as \code{model.frame} did on
  the training data, with what it kept for prediction (such as the centre
  and scale of \code{scale(x)}). A numeric value beyond the range of the
  training values is held to that range (classified as the nearest end of
  it). Categories are matched by their
  labels, so a factor whose levels are ordered differently, or a character
  column in place of a factor, gives the same classes. A missing value is
  replaced by the training substitute of its variable (see
  \code{\link{zelmor}}), and so is a level that the training rows did not
  have: one warning per call names such variables and their new levels, so
  that a resampling loop over rare categories runs through (the test rows
  of \code{\link{zelmor}} are read the same way). New levels of
  variables outside the model are ignored, as those variables are. A
  logical column of \code{NA} alone, as \code{data.frame(x = NA)} makes
  it, holds missing values of a numeric variable.

  With the neighbour method each record's nearest training rows vote, each
  with the weight of its class (see \code{prior} in \code{\link{zelmor}}),
  and neighbours at the same distance as the \eqn{k}-th join the vote.
  With \eqn{s_q} the votes of class \eqn{q} divided by their sum, the
  probabilities of \code{type = "prob"} are
  \eqn{(k s_q + \alpha / K) / (k + \alpha)} for \eqn{K} classes: the shares
  smoothed toward equal shares by \eqn{\alpha} votes, so that none is
  exactly 0 or 1 and log loss or ROC can take them. The fit chooses
  \eqn{\alpha} (\code{object$core$smoothing}, between 0.01 and 100) as the
  one of least leave-one-out log loss of its training rows, each classified
  by the other rows. The smoothing keeps the order of the shares, so the
  class of \code{type = "class"} always has the largest probability (the
  lowest-numbered class among equal ones).

  With the discriminant method each record's scores in the discriminant
  dimensions are compared with every class's centre, the distance
  standardised by the spread of the training rows' scores within the
  classes: their pooled spread, as in a linear discriminant, or each
  class's own spread (with the log of its determinant added to
  \eqn{d^2}), as in a quadratic one, when the training rows' leave-one-out
  classification errs clearly less by it (by more than the square root of
  the number of rows the two rules classify differently). The probability
  of a class is proportional to its prior (its share of the training rows
  by default) times \eqn{\exp(-d^2/2t)}. The temperature
  \eqn{t} is the one of least leave-one-out log loss of the training rows
  (each row's distances measured from centres and spreads learned without
  it), so that the probabilities are as confident as the fit's own
  held-out classification shows them to be; and a share of
  \eqn{10^{-6}} of the (normalised) priors is mixed in, so that no
  probability is exactly 0 or 1. The class of \code{type = "class"} is one
  of largest probability.

  Without \code{newdata} (and in \code{fitted()}, which is the same as
  \code{predict(object)}) the neighbour method classifies each training row
  by its neighbours among the other training rows, the fit's own
  leave-one-out classification: \code{table(y, fitted(object))} is the
  confusion matrix of \code{\link[=summary.zelmor]{summary}} for a fit
  without a test set, an honest in-sample answer like the out-of-bag
  predictions of a random forest. The shares of \code{type = "prob"} are
  those of the same votes. Passing the training data as \code{newdata}
  instead lets every row vote for itself. A discriminant fit has no
  neighbours to leave out: it classifies the training rows as it classifies
  new ones, and its confusion matrix counts those classes.

  Before the fit is used, every part of it that classifying reads is
  checked for its length, its range and finite values (scores, offsets,
  counts, knots and their order, each numeric variable's centre, scale,
  range and shift, priors, the discriminant's arrays, classes, the training
  records), and the parts are checked against each other (the core's knots
  against the variables' knots and shifts, the offsets against the counts,
  the training records and substitutes against each variable's range): a
  fit object that was changed or damaged is refused with an error naming
  what is wrong. \code{print}, \code{summary}, \code{plot},
  \code{scores}, \code{fitted}, \code{nobs} and \code{formula} check it
  the same way.

  Ctrl-C stops a long neighbour search between two groups of records, with
  a condition of class \code{"interrupt"}; a time limit of
  \code{\link{setTimeLimit}} reached there is signalled as the error R
  gives for it.
}
\value{
  For \code{type = "class"}, a factor with the fit's classes as levels,
  named by the rows of \code{newdata}; for \code{type = "prob"}, a matrix
  with one row per record and one column per class.
}
\seealso{\code{\link{zelmor}}}
\examples{
set.seed(1)
train <- sample(150, 100)
fit <- zelmor(Species ~ ., data = iris[train, ], k = c(3, 5, 7))
new <- iris[-train, ]
table(true = new$Species, predicted = predict(fit, new))
new$Petal.Width[1:3] <- NA        # replaced by the training mean
predict(fit, new[1:5, ])
}
\keyword{classif}
