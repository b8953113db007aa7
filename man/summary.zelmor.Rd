\name{summary.zelmor}
\alias{summary.zelmor}
\alias{print.summary.zelmor}
\alias{print.zelmor}
\alias{formula.zelmor}
\alias{nobs.zelmor}
\title{Print and summarise a zelmor fit}
\description{
  \code{print} shows the call, the variables of the model in their order of
  entry, the chosen number of neighbours, the cross-validated error of the
  chosen model and, with test rows, their error. \code{summary} adds the
  variables with their kinds, sizes and missing-value substitutes, the
  cross-validated error of every model size and \code{k}, the confusion
  matrix of the final classification and the priors.
}
\usage{
\method{print}{zelmor}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{summary}{zelmor}(object, ...)
\method{print}{summary.zelmor}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{formula}{zelmor}(x, ...)
\method{nobs}{zelmor}(object, ...)
}
\arguments{
  \item{x, object}{a fit from \code{\link{zelmor}}, or its summary.}
  \item{digits}{significant digits of the error rates.}
  \item{\dots}{not used.}
}
\details{
  When the final search stopped before reaching the size that
  cross-validation chose, both print what entered and which variables the
  final scores (the \code{C} row of the core) describe: the model plus the
  last candidate evaluated.

  The confusion matrix is that of the final classification: the test rows
  when the fit had them; otherwise, with the neighbour method, each training
  row classified by the other rows, and with the discriminant method the
  training rows themselves.
}
\value{
  \code{summary} returns an object of class \code{"summary.zelmor"};
  \code{formula} the model formula; \code{nobs} the number of training rows
  used.
}
\seealso{\code{\link{zelmor}}, \code{\link{plot.zelmor}}}
\examples{
set.seed(1)
fit <- zelmor(Species ~ ., data = iris, k = c(1, 5), folds = 5)
fit
summary(fit)
nobs(fit)
}
\keyword{classif}
