# Three unordered variables of ten categories, distinct training records and
# distinct real category scores, so that no two training records lie at the
# same distance from a new one (class::knn would break such ties at random).
fixture <- local({
  set.seed(11)
  phi <- rnorm(30)
  make <- function(n) {
    cl <- sample(0:1, n, replace = TRUE)
    cbind(cl, matrix(sample(0:9, 3 * n, replace = TRUE), n))
  }
  train <- make(60)
  train <- train[!duplicated(train[, -1]), ]
  list(train = train, fresh = make(25), phi = phi, counts = c(10, 10, 10), offsets = c(0, 10, 20),
       types = c(-1, -1, -1))
})
scores <- function(records) {
  sapply(1:3, function(v) fixture$phi[fixture$offsets[v] + records[, v + 1] + 1])
}

test_that("new records are classified by their nearest training records", {
  train <- rbind(c(0, 0, 0), c(0, 1, 1), c(1, 2, 2))
  fresh <- rbind(c(0, 0, 1), c(0, 2, 2), c(1, 2, 2))
  r <- donnwrap(train, fresh, c(3, 3), c(0, 3), c(0, 1, 2, 0, 1, 2), c(-1, -1))
  expect_identical(r$decided, c(0L, 1L, 1L))
  expect_equal(r$error, 1 / 3)

  kept <- donnwrap(train, fresh, c(3, 3), c(0, 3), c(0, 1, 2, 0, 1, 2), c(-1, -1), store = 0L)
  expect_identical(kept$decided, rep(-9L, 3))
  expect_equal(kept$error, 1 / 3)

  none <- donnwrap(train, fresh[0, , drop = FALSE], c(3, 3), c(0, 3), c(0, 1, 2, 0, 1, 2), c(-1, -1))
  expect_true(is.nan(none$error))
})

test_that("numeric variables are scored through their knots", {
  # Variable 1 numeric with knots 1 and 3 (coefficients 2 and 0.5): 2.0 scores
  # 2, 4.0 scores 6.5, 0.5 scores 0; variable 2 is a category.
  train <- rbind(c(0, 2.0, 0), c(1, 4.0, 0))
  fresh <- rbind(c(0, 0.5, 0), c(1, 3.9, 0), c(1, NaN, 0))
  r <- donnwrap(train, fresh, c(2, 1), c(0, 2), c(2, 0.5, 0), c(-5, -1), knots = c(1, 3), naok = TRUE)
  expect_identical(r$decided, c(0L, 1L, 0L))   # NaN is an ordinary value: it scores 0
})

test_that("the decisions for k = 1 are those of class::knn", {
  skip_if_not_installed("class")
  f <- fixture
  r <- donnwrap(f$train, f$fresh, f$counts, f$offsets, f$phi, f$types)
  theirs <- class::knn(scores(f$train), scores(f$fresh), factor(f$train[, 1]), k = 1)
  expect_identical(r$decided, as.integer(as.character(theirs)))
  expect_equal(r$error, mean(r$decided != f$fresh[, 1]))
})

test_that("bad input is refused with one line and nothing is written", {
  f <- fixture
  bad_class <- f$fresh
  bad_class[2, 1] <- 5
  expect_output(r <- donnwrap(f$train, bad_class, f$counts, f$offsets, f$phi, f$types),
                "^donnwrap: new records row 2: class 5 is not a whole number in 0 \\.\\. 1$")
  expect_identical(r$error, -5)
  expect_identical(r$decided, rep(-9L, nrow(f$fresh)))

  bad_category <- f$train
  bad_category[7, 3] <- 10
  expect_output(r <- donnwrap(bad_category, f$fresh, f$counts, f$offsets, f$phi, f$types),
                "training records row 7, column 3: category 10 is not a whole number in 0 .. 9", fixed = TRUE)
  expect_identical(r$decided, rep(-9L, nrow(f$fresh)))

  missing_category <- f$fresh
  missing_category[1, 2] <- NA
  expect_output(r <- donnwrap(f$train, missing_category, f$counts, f$offsets, f$phi, f$types, naok = TRUE),
                "new records row 1, column 2: category nan", fixed = TRUE)
  expect_identical(r$error, -5)

  expect_output(donnwrap(f$train, f$fresh, f$counts, f$offsets, f$phi, f$types, k = 0L),
                "donnwrap: k 0 is not in 1", fixed = TRUE)
  expect_output(donnwrap(f$train, f$fresh[, 1:3], f$counts, f$offsets, f$phi, f$types),
                "donnwrap: columns 4 and new columns 3 must be equal and at least 2", fixed = TRUE)
  expect_output(r <- donnwrap(f$train, f$fresh, c(10, -1, 10), f$offsets, f$phi, c(-1, -5, -1)),
                "donnwrap: counts: variable 2 has -1, below 0", fixed = TRUE)
  expect_identical(r$error, -5)
})

test_that("R refuses arguments of the wrong type before the library sees them", {
  f <- fixture
  expect_error(.C("donnwrap", as.double(t(f$train)), nrow(f$train), 4L, as.double(t(f$fresh)), 25L, 4L,
                  c(10L, 10L, 10L), c(0L, 10L, 20L), 0L, f$phi, 4L, c(0.5, 0.5), 2L, c(-1L, -1L, -1L), 0,
                  error = 0, 1, 1L, decided = integer(25), 0L, PACKAGE = "zelmor"),
               "argument 17")
})

test_that("the error rate is traced at verbose 2", {
  f <- fixture
  expect_output(donnwrap(f$train, f$fresh, f$counts, f$offsets, f$phi, f$types, verbose = 2L),
                "k = 1: misfrac. [0-9.]+ records \\(of 25\\); [0-9]+ \\([0-9.]+\\) dist 0")
})
