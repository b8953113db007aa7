\name{zelmor-package}
\alias{zelmor-package}
\alias{zelmor}
\docType{package}
\title{Nearest-neighbour classification with optimally scored mixed variables}
\description{
  \pkg{zelmor} fits and applies a k-nearest-neighbour classifier to data whose
  variables are numeric, unordered categorical or ordered categorical. Each
  category, and each knot of a numeric variable, is given a score from a
  generalized symmetric eigenproblem that contrasts between-class and total
  cross-products; a forward stepwise search chooses the variables, and
  cross-validation chooses the model size and the number of neighbours.
}
\keyword{package}
