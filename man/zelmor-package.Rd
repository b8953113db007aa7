\name{zelmor-package}
\alias{zelmor-package}
\docType{package}
\title{Nearest-neighbour classification with optimally scored mixed variables}
\description{
  \pkg{zelmor} fits and applies a k-nearest-neighbour classifier to data whose
  variables are numeric, unordered categorical or ordered categorical. Each
  category, and each knot of a numeric variable, is given a score from a
  generalized symmetric eigenproblem that contrasts between-class and total
  cross-products; a forward stepwise search chooses the variables, and
  cross-validation chooses the model size and the number of neighbours.

  Fit a classifier with \code{\link{zelmor}}, classify new records with
  \code{\link[=predict.zelmor]{predict}}, and look at the fit with
  \code{print}, \code{\link[=summary.zelmor]{summary}},
  \code{\link[=plot.zelmor]{plot}} and \code{\link{scores}}.
}
\examples{
fit <- zelmor(Species ~ ., data = iris)
fit
predict(fit, iris[c(1, 51, 101), ])
}
\keyword{package}
