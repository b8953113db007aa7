# Worked example: classify Fisher's iris flowers with zelmor's nearest-neighbour
# search, using the prediction entry point with scores that standardise each
# measurement. (The fitting interface, which chooses scores, variables and k
# itself, comes in a later version.)
library(zelmor)

data(iris)
set.seed(1)
held_out <- sort(sample(nrow(iris), 50))
x <- as.matrix(iris[, 1:4])
cls <- as.integer(iris$Species) - 1L          # classes 0, 1, 2

# One knot below every value per measurement: the knot score of x is then
# (x - knot) * score, so with score 1/sd the distance is the squared
# Euclidean distance of the standardised measurements.
knots <- apply(x, 2, min) - 1
scores <- 1 / apply(x, 2, sd)

records <- function(rows) as.double(t(cbind(cls[rows], x[rows, , drop = FALSE])))
train <- setdiff(seq_len(nrow(iris)), held_out)
k <- 5L

res <- .C("donnwrap", PACKAGE = "zelmor",
          training = records(train), n_train = length(train), columns = 5L,
          new = records(held_out), n_new = length(held_out), new_columns = 5L,
          counts = rep(1L, 4), offsets = 0:3, unused = 0L,
          scores = as.double(scores), prior_code = 4L, priors = rep(1 / 3, 3),
          classes = 3L, types = rep(-5L, 4), knots = as.double(knots),
          error_rate = double(1), k = k, store = 1L,
          decided = integer(length(held_out)), verbose = 0L)

predicted <- factor(levels(iris$Species)[res$decided + 1L], levels = levels(iris$Species))
cat(sprintf("iris: %d training flowers, %d held out, k = %d\n", length(train), length(held_out), k))
cat(sprintf("held-out error rate: %.3f\n\n", res$error_rate))
print(table(true = iris$Species[held_out], predicted = predicted))

# The same search with class::knn on the standardised measurements.
if (requireNamespace("class", quietly = TRUE)) {
  standardised <- scale(x, center = knots, scale = 1 / scores)
  reference <- class::knn(standardised[train, ], standardised[held_out, ], iris$Species[train], k = k)
  cat(sprintf("\nclass::knn on the standardised data agrees on %d of %d flowers\n",
              sum(reference == predicted), length(held_out)))
}
