# The two front doors: the formula method (subset, na.action, expressions of
# columns as predictors, the response kept out of the predictors) and the
# default method for predictors and classes; predict() on the fits of both.

seeded <- function(...) {
  set.seed(9)
  zelmor(..., k = c(1, 3), folds = 4, progress = FALSE)
}

# What identical fits share: the folds' errors, the model, its scores and the
# final classification.
expect_same_fit <- function(a, b) {
  expect_identical(a$cv, b$cv)
  expect_identical(match(a$model, names(a$variables)), match(b$model, names(b$variables)))
  expect_identical(a$core$scores, b$core$scores)
  expect_identical(a$confusion, b$confusion)
}

test_that("the default method fits a data frame or matrix as the formula method fits the data", {
  by_formula <- seeded(Species ~ ., iris)
  for (x in list(iris[1:4], as.matrix(iris[1:4]))) {
    by_columns <- seeded(x, iris$Species)
    expect_same_fit(by_columns, by_formula)
    expect_identical(unname(predict(by_columns, x[c(1, 60, 120), ])), unname(predict(by_formula, iris[c(1, 60, 120), ])))
    expect_identical(predict(by_columns), predict(by_formula))
  }
  # characters and logicals as classes
  expect_identical(seeded(iris[1:4], as.character(iris$Species))$cv, by_formula$cv)
  expect_identical(seeded(iris[1:4], iris$Species == "setosa")$classes, c("FALSE", "TRUE"))
  # the call shown is the user's own; formula() and nobs() hold for both
  direct <- zelmor(iris[1:4], iris$Species, k = 3, folds = 3, progress = FALSE)
  expect_match(capture.output(print(direct)), "zelmor(x = iris[1:4], y = iris$Species, k = 3, folds = 3", fixed = TRUE,
               all = FALSE)
  expect_identical(formula(by_columns), y ~ Sepal.Length + Sepal.Width + Petal.Length + Petal.Width,
                   ignore_attr = TRUE)
  expect_identical(nobs(by_columns), 150L)
  # a matrix without column names: its columns are V1, V2, ... at fit and prediction
  bare <- unname(as.matrix(iris[1:4]))
  expect_identical(predict(seeded(bare, iris$Species), bare[1:3, ]), predict(by_formula, iris[1:3, ]),
                   ignore_attr = TRUE)
  expect_error(predict(by_columns, iris[c("Sepal.Length", "Petal.Width")]),
               "'newdata' lacks the model's variable", fixed = TRUE)
})

test_that("expressions of columns are predictors of their own, and predict() evaluates them on new data", {
  set.seed(3)
  n <- 120
  d <- data.frame(x = rexp(n) * 5, w = runif(n))
  d$y <- factor(ifelse(log(d$x) + d$w + rnorm(n, 0, 0.3) > 1.5, "hi", "lo"))
  centre <- mean(d$x)
  spread <- sd(d$x)
  worked <- function(d) data.frame(lx = log(d$x), sx = (d$x - centre) / spread, x2 = d$x^2, w = d$w)
  # each expression alone beside w, so that it is in the model that predicts
  cases <- list(list(y ~ log(x) + w, y ~ lx + w), list(y ~ scale(x) + w, y ~ sx + w),
                list(y ~ I(x^2) + w, y ~ x2 + w))
  new <- data.frame(x = c(0.5, 4, 6, 8, 10, 30), w = c(0.1, 0.5, 0.2, 0.9, 0.3, 0.5))
  for (case in cases) {
    a <- seeded(case[[1]], d)
    b <- seeded(case[[2]], cbind(worked(d), y = d$y))
    expect_identical(names(a$variables), c(attr(terms(case[[1]]), "term.labels")))
    expect_same_fit(a, b)
    expression <- setdiff(a$model, "w")
    expect_length(expression, 1L)
    # new rows hold the columns, not the expressions; scale() keeps the training centre
    expect_identical(unname(predict(a, new)), unname(predict(b, worked(new))))
    expect_identical(predict(a, as.matrix(new)), predict(a, new))
    expect_error(predict(a, new["w"]), sprintf("'newdata' lacks the model's variable 'x' (for '%s')", expression),
                 fixed = TRUE)
  }
  # a matrix of several columns is still refused; so are interactions
  expect_error(seeded(y ~ poly(x, 2), d), "predictor 'poly(x, 2)' is a matrix", fixed = TRUE)
  expect_error(seeded(y ~ x * w, d), "interaction terms are not supported: x:w", fixed = TRUE)
})

test_that("subset fits the rows it picks, as the data frame of those rows fits", {
  wide <- iris$Sepal.Width > 3
  picked <- seeded(Species ~ ., iris[wide, ])
  expect_same_fit(seeded(Species ~ ., iris, subset = Sepal.Width > 3), picked)
  expect_same_fit(seeded(Species ~ ., iris, subset = which(wide)), picked)
  with_na <- ifelse(wide, TRUE, NA)    # NA picks no row
  expect_same_fit(seeded(Species ~ ., iris, subset = with_na), picked)
  expect_identical(seeded(Species ~ ., iris, subset = wide)$row_names, rownames(iris)[wide])
  expect_error(seeded(Species ~ ., iris, subset = c(TRUE, FALSE)), "'subset' must be a logical vector over the 150 rows",
               fixed = TRUE)
  expect_error(seeded(Species ~ ., iris, subset = 151), "'subset' must be", fixed = TRUE)
})

test_that("na.action decides the rows whose response is missing; missing predictors keep their substitutes", {
  d <- iris
  d$Species[c(3, 60)] <- NA
  d$Sepal.Width[c(1, 100)] <- NA
  expect_warning(plain <- seeded(Species ~ ., d), "2 rows with a missing response dropped", fixed = TRUE)
  for (action in list(na.omit, na.exclude, "na.omit")) {
    expect_no_warning(quiet <- seeded(Species ~ ., d, na.action = action))
    expect_same_fit(quiet, plain)
    expect_identical(quiet$dropped, 2L)
    expect_identical(nobs(quiet), 148L)
  }
  expect_error(seeded(Species ~ ., d, na.action = na.fail),
               "'na.action' refused the rows whose response is missing: missing values in object", fixed = TRUE)
})

test_that("a predictor that is plainly the response is dropped with a warning", {
  d <- data.frame(x = c(1:20, 1:20), g = rep(1:2, each = 20))
  d$x[d$g == 2] <- d$x[d$g == 2] + 3
  cases <- list(list(Species ~ Sepal.Length + Species, iris, Species ~ Sepal.Length, "'Species'"),
                list(Species ~ Sepal.Length + I(Species == "setosa"), iris, Species ~ Sepal.Length,
                     "'I(Species == \"setosa\")'"),
                list(factor(g) ~ x + g, d, factor(g) ~ x, "'g'"),
                list(factor(g) ~ log(g) + x + I(g^2), d, factor(g) ~ x, "'log(g)', 'I(g^2)'"))
  for (case in cases) {
    expect_warning(leaky <- seeded(case[[1]], case[[2]]),
                   paste("the response appears among the predictors as", case[[4]]), fixed = TRUE)
    expect_same_fit(leaky, seeded(case[[3]], case[[2]]))
    expect_identical(formula(leaky), case[[3]], ignore_attr = TRUE)
  }
  expect_error(suppressWarnings(seeded(Species ~ Species, iris)), "'formula' names no predictor", fixed = TRUE)
})
