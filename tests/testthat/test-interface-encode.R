# From a data frame to the core's arrays: formulas, column kinds, codes,
# knots, missing values and the shift of values below the missing limit.

encode <- function(formula, data, knots = 3) {
  tt <- zelmor:::model_terms(formula, data)
  mf <- model.frame(tt, data, na.action = na.pass)
  rows <- zelmor:::training_rows(mf[zelmor:::predictor_positions(tt)], mf[[1]])
  vars <- zelmor:::describe_variables(rows$columns, knots)
  list(vars = vars, records = zelmor:::encode_records(vars, rows$columns, as.integer(rows$y) - 1L, "data"),
       y = rows$y)
}

mixed <- data.frame(
  y = factor(c("b", "a", "b", "a", "b")),
  f = factor(c("lo", "hi", "lo", NA, "hi"), levels = c("unused", "lo", "hi")),
  o = factor(c("S", "M", "L", "M", "S"), levels = c("S", "M", "L"), ordered = TRUE),
  l = c(TRUE, FALSE, NA, TRUE, TRUE),
  ch = c("z", "x", "x", "y", NA),
  x = c(2.5, NA, 4, 1, 7),
  stringsAsFactors = FALSE)

test_that("each kind of column gets its type code and category codes", {
  e <- encode(y ~ ., mixed)
  types <- vapply(e$vars, function(v) v$type, 1L)
  expect_identical(unname(types), c(-1L, 1L, -1L, -1L, -5L))
  # Levels absent from the training rows are not categories.
  expect_identical(e$vars$f$levels, c("lo", "hi"))
  expect_identical(e$vars$o$levels, c("S", "M", "L"))
  expect_identical(e$vars$l$levels, c("FALSE", "TRUE"))
  expect_identical(e$vars$ch$levels, c("x", "y", "z"))
  m <- -1000
  # numeric values standardised by their training mean and standard deviation
  x <- c(2.5, 4, 1, 7)
  expect_equal(unname(e$records), cbind(c(1, 0, 1, 0, 1),
                                       c(0, 1, 0, m, 1),
                                       c(0, 1, 2, 1, 0),
                                       c(1, 0, m, 1, 1),
                                       c(2, 0, 0, 1, m),
                                       append((x - mean(x)) / sd(x), m, 1L)))
  expect_equal(c(e$vars$x$centre, e$vars$x$scale), c(mean(x), sd(x)))
  # Knots: the minimum and the tertiles of the present values.
  expect_equal(e$vars$x$knots, unname(quantile(c(2.5, 4, 1, 7), c(0, 1 / 3, 2 / 3))))
})

test_that("formulas take '.', dropped terms and a transformed response, and refuse the rest clearly", {
  e <- encode(y ~ . - f - ch, mixed)
  expect_identical(names(e$vars), c("o", "l", "x"))
  expect_identical(names(encode(factor(y == "a") ~ x + o, mixed)$vars), c("x", "o"))

  cases <- list(
    list(y ~ f:o, "interaction terms are not supported: f:o"),
    list(y ~ f * o, "interaction terms are not supported: f:o"),
    list(y ~ x + offset(x), "offset terms are not supported"),
    list(y ~ 1, "'formula' names no predictor"),
    list(~ x, "'formula' must be a two-sided formula"),
    list(y ~ nothere, "'data': object 'nothere' not found"))
  for (case in cases) expect_error(zelmor(case[[1]], mixed), case[[2]], fixed = TRUE)
})

test_that("columns of other kinds are refused by name", {
  d <- data.frame(y = factor(c("a", "b", "a")), when = as.Date("2020-01-01") + 0:2)
  refused <- function(formula, d, message) expect_error(zelmor(formula, d, k = 1, folds = 1), message, fixed = TRUE)
  refused(y ~ when, d, "predictor 'when' is of class 'Date'")
  d <- data.frame(y = factor(c("a", "b", "a")), x = c(1, Inf, 2))
  refused(y ~ x, d, "predictor 'x' has infinite values")
  # test and new rows: the wrong type, or infinite values, refused by name
  fit <- zelmor(y ~ x, data.frame(y = factor(rep(c("a", "b"), 5)), x = 1:10), k = 1, folds = 2)
  test_with <- function(x) data.frame(y = factor(c("a", "b")), x = x)
  expect_error(zelmor(y ~ x, data.frame(y = factor(rep(c("a", "b"), 5)), x = 1:10), k = 1, folds = 2,
                      test = test_with(c("-5", "3"))),
               "'test': variable 'x' must be numeric, as in the training data, not character", fixed = TRUE)
  expect_error(zelmor(y ~ x, data.frame(y = factor(rep(c("a", "b"), 5)), x = 1:10), k = 1, folds = 2,
                      test = test_with(c(-Inf, 3))),
               "'test': variable 'x' has infinite values; recode them or set them to NA", fixed = TRUE)
  expect_error(predict(fit, data.frame(x = c(1, Inf))),
               "'newdata': variable 'x' has infinite values; recode them or set them to NA", fixed = TRUE)
  d <- data.frame(y = factor(c("a", "b", "a")), x = c(-1.5e308, 1e308, 1.2e308))
  refused(y ~ x, d, "predictor 'x' spans too wide a range (-1.5e+308 to 1.2e+308) for the fit's arithmetic; rescale it")
  d <- data.frame(y = factor(c("a", "b", "a")), x = c(NA, NA, NA))
  refused(y ~ x, d, "no predictor has a value in the training rows")   # one alone; see test-user-input.R
})

test_that("explicit knots are sorted, and refused when they name no numeric predictor", {
  e <- encode(y ~ x + f, mixed, knots = list(x = c(5, 1)))
  expect_identical(e$vars$x$knots, c(1, 5))
  expect_length(encode(y ~ x, mixed, knots = 1)$vars$x$knots, 1L)
  expect_error(encode(y ~ x + f, mixed, knots = list(f = 1)), "'knots' names 'f', which is not a numeric predictor")
  expect_error(encode(y ~ x, mixed, knots = list(x = NA_real_)), "the knots of 'x' must be finite numbers")
  expect_error(encode(y ~ x, mixed, knots = 0), "'knots' must be whole numbers of at least 1 or a named list")
})

test_that("standardised values at or below -99 are shifted with their knots, and shifted back where reported", {
  # one value far below the others, yet within the outlier bound, standardises below the limit
  x <- c(rep(0:1, 20000), -400)
  e <- encode(y ~ t, data.frame(y = factor(rep(c("a", "b"), length.out = length(x))), t = x))
  v <- e$vars$t
  z <- (x - mean(x)) / sd(x)
  expect_identical(v$shift, ceiling(-min(z)))
  expect_true(all(e$records[, "t"] > -99))
  expect_equal(e$records[, "t"] - v$shift, z)
  expect_equal(zelmor:::reported_substitute(v, e$records[[length(x), "t"]]), -400)
  expect_identical(encode(y ~ x, mixed)$vars$x$shift, 0)
})
