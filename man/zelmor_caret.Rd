\name{zelmor_caret}
\alias{zelmor_caret}
\title{zelmor as a model for caret}
\description{
  The model-information list that \code{caret::train()} takes as its
  \code{method}, so that \code{\link{zelmor}} can be tuned, resampled and
  compared with the tools of \pkg{caret}, as every other classifier is.
}
\usage{
zelmor_caret()
}
\details{
  The model tunes three parameters: \code{k}, the number of neighbours,
  \code{knots}, the number of knots of every numeric predictor, and
  \code{members}, the number of fits of an ensemble (1 for a single fit;
  see \code{\link{zelmor_ensemble}}). Each fit is a neighbour fit
  (\code{method = "knn"}) for one \code{k} and one number of knots;
  \code{zelmor}'s own cross-validation still chooses the variables.
  \code{caret::varImp()} gives \code{\link{zelmor_importance}}'s mean
  decrease in accuracy.
  Further arguments of \code{train()} go to \code{zelmor()} (for instance
  \code{folds}, \code{prior} or \code{threads}); \code{progress} is off
  unless given.

  The default grid of \code{tuneLength} = \eqn{n} takes the odd \code{k}
  from 1 to \eqn{2n - 1} and, when a predictor is numeric, from 2 to
  \eqn{n + 1} knots; random search draws odd \code{k} up to a fifth of the
  rows and 1 to 6 knots; both take single fits (\code{members = 1}), and a
  \code{tuneGrid} that asks for ensembles needs a column \code{members}
  (every \code{tuneGrid} needs the column). Class probabilities (\code{classProbs = TRUE} in
  \code{trainControl()}) are the vote shares of
  \code{\link[=predict.zelmor]{predict}(type = "prob")}.

  Give the predictors as a data frame, \code{train(x, y, ...)}: factors,
  ordered factors, logical and character columns then reach \code{zelmor}
  as the categorical variables they are, and missing values are handled
  by \code{zelmor}. The formula method of \code{train()} would turn factors
  into columns of dummy codes first. Case weights are not supported.
}
\value{
  A list in \pkg{caret}'s format for custom models: \code{label},
  \code{library}, \code{type}, \code{parameters}, \code{grid}, \code{fit},
  \code{predict}, \code{prob}, \code{predictors}, \code{levels},
  \code{varImp}, \code{sort} and \code{tags}. The final model that
  \code{train()} keeps is a \code{zelmor} fit or ensemble.
}
\seealso{\code{\link{zelmor}}, \code{\link{predict.zelmor}}}
\examples{
if (requireNamespace("caret", quietly = TRUE)) {
  set.seed(1)
  tuned <- caret::train(iris[, 1:4], iris$Species, method = zelmor_caret(),
                        tuneGrid = expand.grid(k = c(3, 7), knots = 2, members = 1),
                        trControl = caret::trainControl(method = "cv", number = 3,
                                                        classProbs = TRUE),
                        folds = 3)
  tuned$bestTune
  head(predict(tuned, iris[, 1:4], type = "prob"))
}
}
\keyword{classif}
