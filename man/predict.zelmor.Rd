\name{predict.zelmor}
\alias{predict.zelmor}
\alias{fitted.zelmor}
\title{Classify new records with a zelmor fit}
\description{
  Classifies the rows of a data frame with a fit from \code{\link{zelmor}},
  as classes or as the shares of the vote that decides them.
}
\usage{
\method{predict}{zelmor}(object, newdata, type = c("class", "prob"), threads = NULL, ...)
\method{fitted}{zelmor}(object, ...)
}
\arguments{
  \item{object}{a fit from \code{\link{zelmor}}.}
  \item{newdata}{a data frame with (at least) the columns of the model's
    variables; other columns are ignored. If missing, the training rows are
    classified.}
  \item{type}{\code{"class"} for a factor of classes, \code{"prob"} for a
    matrix of class probabilities with one column per class: the vote
    shares of the neighbour method, or the discriminant's probabilities.}
  \item{threads}{the number of threads the neighbour search may use;
    \code{NULL} for the setting of \code{\link{zelmor_threads}}. The
    result does not depend on it.}
  \item{\dots}{not used.}
}
\details{
  Only the model's variables are read. Categories are matched by their
  labels, so a factor whose levels are ordered differently, or a character
  column in place of a factor, gives the same classes; a level that the
  training rows did not have is an error naming the variable and the level.
  A missing value is replaced by the training substitute of its variable
  (see \code{\link{zelmor}}).

  With the neighbour method each record's nearest training rows vote, each
  with the weight of its class (see \code{prior} in \code{\link{zelmor}}),
  and neighbours at the same distance as the \eqn{k}-th join the vote. The
  shares of \code{type = "prob"} are these votes divided by their sum; the
  class of \code{type = "class"} always has the largest share (the
  lowest-numbered class among equal shares).

  With the discriminant method each record's scores in the discriminant
  dimensions are compared with every class's centre, the distance
  standardised by the spread of the training rows' scores within the
  classes; the probability of a class is proportional to its prior times
  \eqn{\exp(-d^2/2)}, and the class of \code{type = "class"} is one of
  largest probability.

  Without \code{newdata} every training row is among its own neighbours, so
  \code{fitted()} (the same as \code{predict(object)}) is optimistic; the
  confusion matrix in \code{\link[=summary.zelmor]{summary}} classifies each
  training row by the others instead.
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
