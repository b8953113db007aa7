\name{plot.zelmor}
\alias{plot.zelmor}
\title{Plot a zelmor fit}
\description{
  Draws the cross-validated error against the number of variables, one line
  per candidate \code{k} with the chosen model marked, or the scores of the
  model's variables.
}
\usage{
\method{plot}{zelmor}(x, which = c("cv", "scores"), ...)
}
\arguments{
  \item{x}{a fit from \code{\link{zelmor}}.}
  \item{which}{\code{"cv"} for the cross-validation curve, \code{"scores"}
    for one panel per variable of the model: the score of each category
    (bars) or, for a numeric variable, its score as a function of the value,
    a line broken at the knots (marked on the axis). A discriminant fit has
    one set of scores per discriminant dimension.}
  \item{\dots}{graphical arguments for \code{\link[graphics]{matplot}} (the
    curve and the knot scores) or \code{\link[graphics]{barplot}} (category
    scores), in place of the defaults (\code{main}, \code{ylab},
    \code{col}, \code{ylim} and so on).}
}
\value{\code{x}, invisibly.}
\seealso{\code{\link{zelmor}}, \code{\link{scores}}}
\examples{
set.seed(1)
fit <- zelmor(Species ~ ., data = iris, folds = 5)
plot(fit)
plot(fit, which = "scores")
plot(fit, main = "iris", ylab = "misclassified share")
}
\keyword{hplot}
