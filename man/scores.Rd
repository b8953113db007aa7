\name{scores}
\alias{scores}
\alias{scores.zelmor}
\title{Category and knot scores of a zelmor fit}
\description{
  The scores that the fit gave the categories and knots of the model's
  variables.
}
\usage{
scores(object, ...)
\method{scores}{zelmor}(object, ...)
}
\arguments{
  \item{object}{a fit from \code{\link{zelmor}}.}
  \item{\dots}{not used.}
}
\value{
  A list with one element per variable that classifies new records (for
  the neighbour method the variables that the final scores describe, for the
  discriminant method those that entered the model). For
  the neighbour method each element is a named vector: a categorical
  variable's scores named by its categories, a numeric variable's knot
  scores named by the knots (on the data's scale); a fit of several score
  dimensions (see \code{dims} of \code{\link{zelmor}}) gives a matrix
  instead, one column per dimension. A numeric value \eqn{x}
  scores the sum over the knots \eqn{t_q} below it of
  \eqn{(x - t_q)} times the knot's score. For the discriminant method each
  element is a matrix with one column per discriminant dimension used.
}
\seealso{\code{\link{zelmor}}, \code{\link{plot.zelmor}}}
\examples{
e <- esoph
e$case <- factor(e$ncases > 0, labels = c("none", "some"))
fit <- zelmor(case ~ agegp + alcgp + tobgp, data = e, k = 3, folds = 5)
scores(fit)
}
\keyword{classif}
