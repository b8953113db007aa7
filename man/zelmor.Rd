\name{zelmor}
\alias{zelmor}
\alias{zelmor.formula}
\alias{zelmor.default}
\alias{zelmor.character}
\title{Fit a nearest-neighbour classifier with optimally scored variables}
\description{
  Fits a k-nearest-neighbour classifier (or a discriminant classifier) to
  predictors that may be numeric, unordered categorical or ordered
  categorical. Every category, and every knot of a numeric variable, gets a
  score; a forward stepwise search chooses the variables, and
  cross-validation chooses the number of variables and the number of
  neighbours. The predictors and classes come from a formula and a data
  frame, or as a data frame or matrix \code{x} and a vector \code{y}.
}
\usage{
zelmor(x, ...)

\method{zelmor}{formula}(formula, data, subset, na.action, ..., test = NULL)

\method{zelmor}{character}(x, ...)

\method{zelmor}{default}(x, y, k = NULL, folds = 10, knots = c(3, 1),
       ridge = 0.01, improvement = 0, permute = 0, permute_tail = 1,
       prior = "frequencies", method = c("auto", "knn", "discriminant"), once_out = FALSE,
       test = NULL, test_y = NULL, shuffle = TRUE, verbose = FALSE,
       progress = getOption("zelmor.progress", !verbose), threads = NULL, members = 1,
       fraction = NULL, choice = NULL, workers = NULL, rule = c("min", "1se"), dims = NULL,
       dim_weight = c("odds", "value", "equal"), criterion = c("chance", "largest", "sum"), ...)
}
\arguments{
  \item{formula}{a formula \code{class ~ predictors}. \code{.} stands for
    every column of \code{data} that the response does not use, and
    \code{- x} drops a column. A predictor is a column of \code{data} or an
    expression of its columns, such as \code{log(x)} or \code{I(x^2)}, which
    becomes a variable of its own (named as written); interactions such as
    \code{a:b} are refused (the scoring already lets a variable act in any
    monotone or piecewise-linear way). The response may be an expression,
    for example \code{factor(cyl) ~ .}. A predictor that is plainly the
    response, the response itself or an expression of its variables alone
    (\code{y ~ x + y}, \code{y ~ x + log(y)}), is dropped with a warning.
    Terms with \code{|} (\code{y ~ x | g}, as conditioning and mixed-model
    formulas write them) are refused. The formula may be given as a string,
    as \code{lm()} takes one: \code{zelmor("y ~ x1 + f", data)}.}
  \item{data}{a data frame holding the training rows.}
  \item{subset}{an optional logical vector over the rows of \code{data}
    (\code{NA} counting as \code{FALSE}), evaluated in \code{data}, or row
    numbers: the rows to fit.}
  \item{na.action}{a function for the rows whose response is missing:
    \code{na.omit} or \code{na.exclude} drops them silently and
    \code{na.fail} refuses them. Without it they are dropped with a
    warning. Missing predictor values are not affected: they get the
    substitutes of Details.}
  \item{x}{for the default method, the predictors: a data frame, or a
    matrix, with one named column per variable (a matrix without column
    names gets \code{V1}, \code{V2}, \dots); for the generic, a formula
    (or a formula as a string) or such predictors. A character matrix, as
    \code{as.matrix()} makes of a data frame with a factor column, makes
    every predictor categorical; columns of it whose values all read as
    numbers get a warning.}
  \item{y}{the class of each row of \code{x}: a factor, or a logical or
    character vector. A numeric \code{y} is refused; give \code{factor(y)}
    when its values are classes.}
  \item{k}{candidate numbers of neighbours, whole numbers of at least 1;
    cross-validation chooses among them. None may exceed the training rows
    that a classification draws on (those outside a fold, and never the row
    itself): a \code{k} that is given is refused then. \code{NULL} (the
    default) for a grid that grows with those rows, \eqn{r}: 1, 3, 5, 7, 9
    and then 15, 21, 31, 51, 71, 101, 151, 201, 301, 501, 701, 1001 as far as
    \eqn{\sqrt{r}/4}{sqrt(r) / 4} (1 to 9 up to about 1 500 rows, to 31 at
    18 000, to 71 at 90 000), none above \eqn{r}; see Defaults. Not used by
    the discriminant method.}
  \item{folds}{number of cross-validation folds, from 1 to the number of
    training rows. Fold \eqn{f} holds out a block of
    \code{floor(n / folds)} consecutive rows (after the shuffle, see
    \code{shuffle}); with 1 fold every row is classified by the others. On
    data with fewer rows than the default 10, the default is the number of
    rows; a number that is given is checked.}
  \item{knots}{for the numeric predictors: a number of knots \eqn{m} placed
    at the smallest training value and at the quantiles
    \eqn{1/m, 2/m, \dots} of the present values (knots that coincide are
    kept once, and a variable never gets more knots than it has distinct
    values: where the quantiles would place more, or \eqn{m} reaches the
    number of values, its knots are its distinct values); or several such
    numbers, each a candidate that is fitted
    and the one with the lowest cross-validated error kept (the earlier one
    on a tie; see Details for the cost); or a named list giving the knots of
    some numeric predictors, the others then getting three. One knot makes a
    numeric variable act linearly.}
  \item{ridge}{a number above 0 added to the diagonal of the total
    cross-product matrix before its eigenproblem is solved.}
  \item{improvement}{the stepwise search stops when the best candidate
    raises the score of the model by less than this. Cross-validation
    chooses the model size anyway, so the default 0 only stops a search
    whose score falls.}
  \item{permute}{number of permuted refits per candidate variable during the
    cross-validation; 0 for no permutation test.}
  \item{permute_tail}{a candidate fails the permutation test when this many
    of its permuted scores exceed its own score.}
  \item{prior}{the probability of each class in the population the fit is
    for, as in \code{MASS::lda}: a numeric vector of positive numbers named
    by the classes (divided by their sum; none below \eqn{10^{-12}}{1e-12}
    times the largest), \code{"frequencies"} (the
    default: the classes' shares of the training rows), or \code{"equal"}
    (every class alike). A larger prior makes its class more likely, for
    the class and for \code{type = "prob"} of \code{\link{predict.zelmor}},
    on both routes. The neighbour vote weighs each neighbour of class
    \eqn{c} by \eqn{\mathrm{prior}_c / \mathrm{share}_c}{prior[c] / share[c]},
    \eqn{\mathrm{share}_c}{share[c]} its class's share of the training rows:
    at the default it is a plain vote, and \code{"equal"} gives rare classes
    as much say as common ones. The discriminant takes the prior as each
    class's probability (and weighs the classes by it in its scaling).
    The cross-validated errors that choose the model size, \code{k}, the
    route and the knots are the errors in the prior's population too: a
    misclassified row of class \eqn{c} counts
    \eqn{\mathrm{prior}_c / \mathrm{share}_c}{prior[c] / share[c]} (the
    shares of all training rows, in every fold), so that the error is the
    sum over the classes of \eqn{\mathrm{prior}_c}{prior[c]} times the
    class's own error rate. \code{cv}, \code{cv_se}, \code{cv_error} and
    \code{choice} report these errors; the confusion matrix and the test
    rows' error count rows as they are. A numeric prior equal to the
    training frequencies gives the default's fit.
    \code{"none"} is the default's former name and means the same.}
  \item{method}{\code{"auto"} fits both routes below on the same folds and
    keeps the one with the lower cross-validated error of its chosen model
    (the nearest-neighbour route on a tie); \code{"knn"}, the
    nearest-neighbour classifier, or \code{"discriminant"}, classification
    by the distance to each class in the discriminant dimensions, fit that
    route alone.}
  \item{once_out}{if \code{TRUE}, a variable that fails (scores below
    \code{improvement} without permutations, or fails the permutation test)
    is not tried again in the rest of that selection run.}
  \item{test}{optional test rows: for the formula method a data frame with
    the columns of \code{data} (the response included), for the default
    method a data frame or matrix with the columns of \code{x}. The final
    fit classifies them and reports their error; without them the training
    rows are classified, each by the others. They are read as
    \code{\link[=predict.zelmor]{predict}} reads new rows: a category the
    training rows did not have is missing, with a warning.}
  \item{test_y}{the classes of the rows of \code{test} (default method).}
  \item{shuffle}{if \code{TRUE}, the training rows are put in random order
    before the folds are cut, so that each fold is a random sample; with
    \code{FALSE} the folds are consecutive blocks of \code{data}.}
  \item{verbose}{\code{FALSE}, \code{TRUE} or a diagnostic level from 0 to
    5. At level 0 the core prints nothing, and a failure is an error that
    says what went wrong; above it the core's diagnostics print as the fit
    runs.}
  \item{progress}{whether the fit's progress shows on the message stream
    (standard error): \code{TRUE} for a fit that runs longer than 3
    seconds, \code{FALSE} never, or a number of seconds after which it
    shows (0 at once). Nothing shows for a shorter fit. The default is the
    option \code{zelmor.progress}, else \code{TRUE} unless \code{verbose}
    (\code{options(zelmor.progress = FALSE)} turns it off for a session).
    See Progress in Details. Ctrl-C stops a fit cleanly at the next
    candidate variable, with a condition of class \code{"interrupt"}.}
  \item{threads}{the number of threads the neighbour searches of this fit
    may use; \code{NULL} for the setting of \code{\link{zelmor_threads}}.
    The result does not depend on it.}
  \item{members}{the number of fits: 1 for the single fit; more makes an
    ensemble of that many fits, each on a subsample of the training rows
    (see \code{\link{zelmor_ensemble}}), and every other argument applies to
    each member. \code{threads} is then the number of members fitted at a time. 25
    members are recommended (see \code{\link{zelmor_ensemble}}).}
  \item{fraction}{for an ensemble, the share of each class's training rows
    that a member draws, without replacement: above 0 and below 1;
    \code{NULL} for the default, 0.5.}
  \item{choice}{for an ensemble, how the members' model size, \code{k}
    and score dimensions (and route and knots) are chosen:
    \code{"members"}, each member by its own cross-validation;
    \code{"oob"}, once for all members from their out-of-bag rows (each
    member one selection run per candidate that classifies rows it did not
    draw, the errors pooled over the members), which costs a member one
    selection run per candidate and one final run in place of
    \code{folds} + 1 runs per candidate; \code{"oob_route"}, as
    \code{"oob"} but each member keeps its own route and knots (the
    candidate of the lowest error on its own out-of-bag rows), the size,
    \code{k} and dimensions pooled over the members that kept the same
    candidate; \code{NULL}
    for the default, \code{"members"} (see \code{\link{zelmor_ensemble}}).}
  \item{rule}{how cross-validation chooses the model size and \code{k}:
    \code{"min"} (the default) the smallest cross-validated error;
    \code{"1se"} the smallest size whose error is within one standard error
    (\code{cv_se}) of that minimum, with the \code{k} of the smallest error
    at that size, the rule that \code{rpart} and \code{glmnet} users know
    (see Model choice).}
  \item{workers}{how the folds of a single fit run: 1 runs them one after
    another in this process, each on \code{threads} threads; a larger number
    runs them side by side, each fold a process of its own on one thread: on
    the workers of the \pkg{future} plan when one other than sequential is
    set (\code{future::plan()}, with \pkg{future.apply} installed), else on
    that many forked processes (not on Windows, where they run one after
    another). \code{NULL} (the default) takes the option
    \code{zelmor.workers} when it is set, else the future plan when one is
    set, else 1. The final fit on all rows runs in this process afterwards.
    The fit does not depend on it. An ensemble runs its members side by
    side instead (\code{threads}).}
  \item{dims}{the most score dimensions of the neighbour route: every
    category and knot gets a score in each, from the eigenvectors of the
    second-largest eigenvalue down, and the distance sums over variables and
    dimensions. The folds choose how many, with the model size and k, among 1
    to \code{dims}, the classes less one and the dimensions the model has.
    \code{NULL}: at most 3 (each dimension tried costs the folds about as
    much as the first; \code{Inf} tries them all). With two classes there is
    one.}
  \item{dim_weight}{how the distance weighs dimension j against the first:
    by \eqn{\lambda_j / (1 - \lambda_j)} of its eigenvalue \eqn{\lambda_j}, its
    between-class against its within-class spread (\code{"odds"}); by its
    eigenvalue (\code{"value"}); or equally (\code{"equal"}).}
  \item{criterion}{how the neighbour route's selection judges a candidate
    variable: \code{"chance"}, the chance (Bartlett's approximation to Wilks'
    Lambda) that its increase of the first \code{dims} eigenvalues arises from
    a variable that carries nothing about the classes, which does not favour
    variables with more columns; \code{"largest"}, the largest eigenvalue of
    the model with it (the criterion before); \code{"sum"}, the sum of the
    first \code{dims} eigenvalues. Whatever the criterion, the run stops
    as \code{improvement} says, on the increase of the largest eigenvalue.}
  \item{\dots}{for the formula method, the arguments of the default method
    from \code{k} to \code{criterion}; the default method takes no others (an
    unknown argument is an error).}
}
\details{
  \strong{Variables.} Factors become unordered categorical variables,
  ordered factors ordered ones (scores increasing with the level, unless the
  fit finds them better unordered), logical and character columns unordered
  ones, and numeric columns numeric variables scored through their knots: a
  value \eqn{x} scores \eqn{\sum_{t_q < x} (x - t_q)\,\phi_q}{sum over the
  knots t[q] below x of (x - t[q]) * phi[q]}, a line broken at the knots.
  The categories of a variable are the levels present in the training rows;
  the classes are the levels of the response present in them.

  \strong{Units.} The fit sees each numeric variable standardised by the
  mean and standard deviation of its training values, which the fit keeps
  and applies to new data: the fit does not depend on the variable's units
  (multiply a variable by any positive constant and the variables, their
  order, the size, \code{k}, the cross-validation table and the classes stay
  the same; its knot scores are divided by the constant). This holds to the
  bit where the products are exact (a power of two; a whole number for
  whole-numbered data); otherwise the products differ in their last digits,
  which can move records whose distances tie or nearly tie. Knots,
  substitutes and scores are reported in the data's units. A numeric
  predictor with one value in every training row is dropped with a warning.
  A new value beyond the range of the training values (in \code{test} or in
  \code{predict}) is classified as the nearest end of that range: the
  scores do not continue the last knot's slope beyond the data.

  \strong{Suspect predictors.} A factor or character predictor with about
  one category per row (at least half as many categories as training rows,
  and at least 20), such as an identifier that \code{y ~ .} took in, gets a
  warning as the fit starts: it cannot classify new rows, and the fit's time
  and memory grow fast with its categories. A numeric predictor with a value
  more than a million times the spread of its middle half (the
  interquartile range; of its distinct values where that is 0) away from
  its median, such as a code like \code{-1e17} for a missing value, is
  refused: the fit's arithmetic cannot tell the other values apart beside
  it. Set such values to \code{NA}, or transform the predictor.

  \strong{Repeated rows.} When the training rows repeat one another exactly
  (every predictor and the class) far more often than chance explains, the
  fit warns as it starts: if the repeats are copies of the same cases, as
  after \code{rbind(d, d)} or oversampling, each copy has its twin among
  its neighbours in the folds, and the cross-validated and leave-one-out
  errors are too low for new rows (0 where a test set gives 0.16, say).
  Give each case once, or judge the fit on a test set. The warning comes
  when the repeats exceed, by a tenth of the rows or more, the share that
  rows would repeat by chance if they agreed on each numeric predictor of
  20 or more distinct values as often as its distinct rows do (the
  predictors taken as independent); data without such predictors, whose
  categories or scores repeat by nature (every row of \code{Titanic}
  repeats another), get no warning.

  \strong{Missing values.} Rows with a missing response are dropped with a
  warning (or as \code{na.action} says). A predictor without any value in
  the training rows is dropped with a warning. A missing predictor is
  replaced, in the training rows and in the
  test rows, by the mean of the variable's present training values (numeric)
  or its most frequent category; \code{summary} lists these substitutes and
  \code{predict} uses them too. The core takes every value below -99 for a
  missing one, so a standardised numeric column with values at or below -99
  (possible only far out in large data) is shifted, with its knots, by a
  whole constant before the fit (the scores depend only on differences).

  \strong{Model choice.} In every fold a forward stepwise search adds one
  variable at a time, the one with the largest second eigenvalue of the
  scored model, and the held-out rows are classified with each model size
  and each \code{k}. The size and \code{k} with the smallest summed error
  win, among the sizes that every fold reached (the first fold's size, and
  lower when a later fold stops sooner); a final search on all training
  rows builds that model. With \code{rule = "1se"} the smallest size within
  one standard error of that minimum wins instead. It was not made the
  default: on the ten choosing splits of the accuracy benchmark it raised
  the mean test error (figures in \file{bench/README.md}).

  \strong{Routes and knot counts.} With \code{method = "auto"} and a
  vector of knot counts, every combination is a candidate fit, in this
  order: the nearest-neighbour route with each knot count as given, then
  the discriminant route with each. All candidates fit the same rows in the
  same order, so their folds are the same, and the candidate with the
  lowest cross-validated error of its chosen model is kept; on a tie (errors
  within \eqn{10^{-9}}) the earlier one. A candidate whose first fold added
  no variable has no cross-validated error (\code{NA}), and a discriminant
  candidate whose scaling broke down (an eigenvalue of 1 or more in a
  dimension it classifies with, which makes its weights negative) is passed
  over; if no candidate qualifies the first is kept. \code{print} and
  \code{summary} list the candidates with their errors, and the component
  \code{choice} holds them. With one fold, the discriminant route measures
  its error on the rows it was fitted to, while the neighbour route leaves
  each row out, so \code{"auto"} then favours the discriminant route.

  \strong{Cost.} Each candidate is a fit of its own: \code{folds}
  selection runs and a final one. The defaults make four (two routes times
  two knot counts); knot counts that place the same knots, as on data
  without numeric predictors, are fitted (and listed) once per route. On the benchmark
  below the defaults took 1.3 to 5 times as long as the neighbour route alone
  with three knots (1.3 to 3 times on most sets; at most 0.07 s per fit).

  \strong{Defaults.} They were chosen on the accuracy benchmark in the
  package sources (\file{bench/accuracy.R}: thirteen public data sets that
  ship with R or its recommended packages, numeric, mixed and categorical,
  two to six classes, four with missing values; ten stratified 2/3 : 1/3
  splits each; test error against \code{class::knn}, \code{MASS::lda} and
  \code{rpart}). Mean test error over the data sets, in percent:
  the defaults 29.1; the nearest-neighbour route alone with three knots
  33.0 (the route alone is far worse on some numeric sets, for instance
  52 against 33 on \code{MASS::fgl}, and the discriminant route on others);
  both routes with three knots only 30.8; knot counts 1, 2 and 3 30.3; the
  two counts in the other order, 1 before 3 (the order decides ties),
  29.2; the \code{k} grid widened to 31 neighbours 29.3. \code{improvement} 0
  against the former 0.001: 33.0 against 33.2 on the neighbour route, and on
  data with many classes a positive threshold can stop the search after one
  variable (the score reaches 1, and no candidate can then improve on it by
  a positive margin). The other defaults stay: 5 folds gave 30.0 against
  29.1 with 10, \code{ridge} 0.001 and 0.1 gave 29.1 and 29.2,
  and the wider \code{k} grid above did not help. The target, a mean at or
  below the best peer's (\code{MASS::lda}, 28.4), is not reached, and on
  two sets the defaults are more than 2 points worse than \code{class::knn}
  (\code{rpart::stagec} 37.1 against 31.8, \code{UCBAdmissions} 72.4
  against 69.4); see \file{bench/README.md}.

  \strong{The k grid.} The search classifies with every \code{k} of the grid
  from one list of neighbours, so a longer grid costs only the length of
  that list. Its reach, \eqn{\sqrt{r}/4}{sqrt(r) / 4}, was chosen on the
  choosing splits of the accuracy benchmark, where it leaves every data set's
  grid as before (reaching \eqn{\sqrt{r}/2}{sqrt(r) / 2} changed one set's
  error by 0.2 points, \eqn{\sqrt{r}}{sqrt(r)} raised three), and on a
  synthetic two-class mixed problem (\file{bench/k_grid.R}), where it took
  the test error from 25.8 to 24.4 percent at 20 000 training rows and
  from 25.7 to 24.0 at 50 000 (means of two problems), for about 1 and 1.4
  times the fit time (\eqn{\sqrt{r}/2}{sqrt(r) / 2}: 24.3 and 23.8 percent for
  1.1 and 2.3 times).

  \strong{Reproducibility.} The shuffle of the rows and the permutations
  draw from R's random number generator: call \code{set.seed()} before
  \code{zelmor()} to make a fit repeatable. With \code{permute > 0} a
  seed for each fold of each candidate is drawn from R's stream as the
  candidate's folds begin, and each fold draws its permutations from its own
  stream started at that seed (with R's generator kinds in force), so that
  the folds can run on any number of \code{workers} and give the same fit;
  R's stream is afterwards where the draws of the seeds left it. The
  candidates draw their seeds in the order given above, so a seed reproduces
  the whole choice.

  \strong{Progress.} Once a fit has run the seconds \code{progress} asks
  for, a line names the candidate fit that runs (when there are several),
  counts its folds, and, after the first fold, estimates the time left
  (the folds and final fits of all candidates taken as of equal cost). On
  the console (an interactive session, or standard error a terminal) the
  line is rewritten in place and ends with the time the fit took; in a
  script's log it is a line of its own every 10 seconds at first, then at
  intervals of a fifth of the time so far, and a last line gives the time
  taken. Press Ctrl-C to stop a long fit: it stops between two candidate
  evaluations and signals an interrupt. A time limit of
  \code{\link{setTimeLimit}} reached while the fit runs, or any other R
  error, stops it there too, but is signalled as that error (the one R
  gives, such as \code{"reached elapsed time limit"}), which
  \code{tryCatch(error = )} takes; only Ctrl-C is an interrupt.
}
\value{
  An object of class \code{"zelmor"} with the methods
  \code{\link[=print.zelmor]{print}}, \code{\link[=summary.zelmor]{summary}},
  \code{\link[=predict.zelmor]{predict}}, \code{\link[=plot.zelmor]{plot}},
  \code{\link{scores}}, \code{fitted}, \code{formula} and \code{nobs}. Among
  its components:
  \item{call}{the call, as it was made.}
  \item{classes}{the class labels.}
  \item{entered}{the model's variables in their order of entry.}
  \item{marked}{the variables that the final scores describe; these are the
    entered variables, plus the last candidate evaluated when the final
    search stopped before the chosen size (\code{stopped_early}).}
  \item{method}{the route kept: \code{"knn"} or \code{"discriminant"}.}
  \item{size, k}{the chosen number of variables and of neighbours
    (\code{k} is \code{NULL} for a discriminant fit).}
  \item{cv}{the cross-validated error by model size (rows) and \code{k}
    (columns), at the chosen number of score dimensions; a discriminant fit
    has one column, \code{"error"}.}
  \item{dims, cv_dims}{for a neighbour fit, the number of score dimensions
    it classifies with, and (when the folds compared several) the
    cross-validated error by model size (rows) and number of dimensions
    (columns) at the chosen \code{k}.}
  \item{cv_se}{the standard error of each entry of \code{cv}: the standard
    deviation of the folds' error rates over the square root of the number
    of folds (\code{NA} with one fold).}
  \item{cv_error}{the cross-validated error of the chosen model (under a
    prior other than the training frequencies, the error in the prior's
    population: see \code{prior});
    \code{NA} when the first fold added no variable.}
  \item{choice}{the candidate fits: a data frame with their route
    (\code{method}), knot count (\code{knots}, \code{NA} for a list of
    knots), \code{cv_error}, whether it qualified (\code{sound}) and
    which one was \code{kept}.}
  \item{confusion}{the confusion matrix of the final classification (rows:
    true class, columns: assigned class).}
  \item{test}{for a fit with test rows: their number, error and predicted
    classes.}
  \item{priors}{the priors of the fit, named by the classes and summing to
    1 (the training frequencies by default).}
  The object keeps what prediction needs (the training rows in the core's
  coding, scores, knots and substitutes, and the expression of each
  predictor, which \code{predict} evaluates on new data), not the data
  frame. \code{formula} gives the formula of a formula fit, and
  \code{y ~ } the columns of \code{x} for a fit of the default method.
}
\seealso{
  \code{\link{zelmor_ensemble}} for \code{members > 1},
  \code{\link{predict.zelmor}}, \code{\link{summary.zelmor}},
  \code{\link{plot.zelmor}}, \code{\link{scores}}.
}
\examples{
set.seed(1)
fit <- zelmor(Species ~ ., data = iris, k = c(1, 3, 5))
fit
summary(fit)

## the same fit from a data frame of predictors and a factor of classes
set.seed(1)
zelmor(iris[, 1:4], iris$Species, k = c(1, 3, 5))

## expressions of columns as predictors; predict() evaluates them anew
fit3 <- zelmor(Species ~ log(Petal.Length) + I(Sepal.Length * Sepal.Width),
               data = iris, subset = Petal.Width > 0.2)
predict(fit3, iris[c(1, 51, 101), ])

## held-out rows as a test set
held <- seq(1, 150, by = 5)
fit2 <- zelmor(Species ~ ., data = iris[-held, ], test = iris[held, ])
fit2$test$error

## ordered factors, and equal class priors that weigh the rarer class up
e <- esoph
e$case <- factor(e$ncases > 0, labels = c("none", "some"))
zelmor(case ~ agegp + alcgp + tobgp, data = e, k = 3, folds = 5,
       prior = "equal")

## a permutation test for each candidate variable, repeatable with set.seed
set.seed(2)
zelmor(Species ~ ., data = iris, permute = 19, permute_tail = 1, folds = 5)
}
\keyword{classif}
\keyword{models}
