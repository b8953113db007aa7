# What zelmor() refuses, adapts or warns about before it fits: numeric
# responses, numbers beyond the integer range, knots and folds beyond what
# the rows allow, identifiers, far outliers, and misgiven data.

two_classes <- local({
  set.seed(6)
  n <- 40
  d <- data.frame(x = round(rnorm(n), 3), f = factor(sample(c("p", "q", "r"), n, TRUE)))
  d$y <- factor(ifelse(d$x + (d$f == "p") + rnorm(n, 0, 0.5) > 0.5, "yes", "no"))
  d
})

quick <- function(...) zelmor(..., k = 1, folds = 2, progress = FALSE)

test_that("a numeric response is refused with its number of values and the remedy", {
  d <- transform(two_classes, count = round(x * 10))
  distinct <- length(unique(d$count))
  expect_error(quick(count ~ f, d),
               sprintf("'data': the response 'count' is numeric with %d distinct values; zelmor classifies: give factor(count) ~ ... if the values are classes",
                       distinct), fixed = TRUE)
  expect_error(quick(d["f"], d$count),
               sprintf("'y' is numeric with %d distinct values; zelmor classifies: give factor(y)", distinct),
               fixed = TRUE)
  expect_error(quick(y ~ x, two_classes, test = transform(two_classes, y = as.integer(y))),
               "'test': the response 'y' is numeric with 2 distinct values", fixed = TRUE)
  expect_identical(quick(factor(count) ~ f, d)$classes, as.character(sort(unique(d$count))))
})

test_that("whole numbers beyond the integer range are refused by name, without a coercion warning", {
  cases <- list(list("permute", "a whole number from 0"), list("permute_tail", "a whole number from 1"),
                list("k", "whole numbers from 1"), list("folds", "a whole number from 1"),
                list("knots", "whole numbers from 1"))
  for (case in cases) {
    args <- c(list(y ~ ., two_classes, progress = FALSE), setNames(list(1e10), case[[1]]))
    expect_no_warning(expect_error(do.call(zelmor, args),
                                   sprintf("'%s' must be %s to 2147483647", case[[1]], case[[2]]), fixed = TRUE))
  }
  # within the range, a number too large for the rows is refused as before
  expect_error(zelmor(y ~ ., two_classes, k = 2e9, progress = FALSE), "'k': 2000000000 neighbours are more than",
               fixed = TRUE)
})

test_that("knots never outnumber the distinct values, and coinciding ones are kept once", {
  d <- two_classes
  d$x <- rep(c(1.5, 2, 4, 8), 10)
  fit <- quick(y ~ x + f, d, knots = 500, method = "knn")
  expect_identical(fit$variables$x$knots, c(1.5, 2, 4, 8))
  # two values in unequal shares: three knots fall on two
  d$x <- rep(c(0, 0, 0, 1), 10)
  expect_identical(quick(y ~ x + f, d, knots = 3, method = "knn")$variables$x$knots, 0)
  # fewer knots than values: the quantiles, as always
  d$x <- two_classes$x
  expect_identical(quick(y ~ x, d, knots = 5, method = "knn")$variables$x$knots,
                   unname(quantile(d$x, (0:4) / 5)))
})

test_that("folds beyond the rows: the default comes within them, a given number is refused", {
  tiny <- two_classes[1:6, ]
  expect_identical(zelmor(y ~ x, tiny, k = 1, progress = FALSE)$folds, 6L)
  expect_error(zelmor(y ~ x, tiny, k = 1, folds = 7, progress = FALSE),
               "'folds' must be at most the number of training rows (6), not 7", fixed = TRUE)
})

test_that("a categorical predictor with about one category per row gets a warning that names it", {
  d <- two_classes
  d$id <- sprintf("case%02d", seq_len(nrow(d)))
  d$code <- factor(seq_len(nrow(d)) %% 25)    # 25 categories of 40 rows
  expect_warning(quick(y ~ x + id, d, knots = 1, method = "knn"),
                 "predictor 'id' has 40 categories in 40 training rows, nearly one per row", fixed = TRUE)
  expect_warning(quick(d[c("x", "code")], d$y, knots = 1, method = "knn"), "predictor 'code' has 25 categories")
  # fewer than half as many categories as rows, or few categories on small data: no warning
  expect_no_warning(quick(y ~ x + f, d, knots = 1, method = "knn"))
  expect_no_warning(quick(y ~ x + id, d[1:12, ], knots = 1, method = "knn"))
})

test_that("a training value far from all the others is refused by name; a test value is held to the range", {
  far <- function(value) {
    d <- two_classes
    d$x[1] <- value
    expect_error(quick(y ~ x + f, d),
                 sprintf("predictor 'x' has a value (%s) more than a million times the spread of its middle values",
                         format(value)), fixed = TRUE)
  }
  far(-1e17)          # standardised with it, the others would be too close to tell apart
  far(1e10)
  test <- transform(two_classes[1:5, ], x = c(-1e12, two_classes$x[2:5]))
  expect_s3_class(quick(y ~ x + f, two_classes, test = test), "zelmor")
  # a value within the bounds fits, and so does a column of mostly one value
  d <- two_classes
  d$x[1] <- 1e4
  expect_s3_class(quick(y ~ x + f, d), "zelmor")
  d$x <- c(rep(0, 30), 1:10)
  expect_s3_class(quick(y ~ x + f, d), "zelmor")
})

test_that("more categories and knots than a fit holds are refused in the user's terms", {
  expect_error(quick(y ~ x + f, two_classes, knots = list(x = seq_len(70000))),
               "the predictors have 70003 categories and knots in all, more than the 65535 a fit can hold (most: 'x' 70000",
               fixed = TRUE)
})

test_that("misgiven data, predictors or classes get messages that say what is wrong", {
  unnamed <- two_classes
  names(unnamed)[2] <- ""
  twice <- two_classes
  names(twice)[2] <- "x"
  cases <- list(
    list(quote(zelmor(y ~ x)), "'data' is missing: give the data frame that holds the variables of the formula"),
    list(quote(zelmor(y ~ x, as.matrix(two_classes))), "'data' is a matrix: give a data frame, as.data.frame(data)"),
    list(quote(zelmor(y ~ ., unnamed)), "'data': column 2 has no name; name it, for instance colnames(data)[2] <- \"x2\""),
    list(quote(zelmor(y ~ ., twice)), "'data': 'x' names more than one column"),
    list(quote(zelmor(unnamed[1:2], two_classes$y)), "'x': column 2 has no name"),
    list(quote(zelmor(y = two_classes$y)), "'x' is missing: give the predictors"),
    list(quote(zelmor(two_classes[1:2])), "'y' is missing: give the class of each row of 'x'"),
    list(quote(zelmor(two_classes$x, two_classes$y)), "'x' must be a data frame or a matrix, not c("),
    list(quote(zelmor(two_classes[1:2], two_classes$y[-1])), "'y' has 39 values for the 40 rows of 'x'"),
    list(quote(zelmor(two_classes[1:2], two_classes$y, test = two_classes[1:2])), "'test' and 'test_y' go together"),
    list(quote(zelmor(two_classes[1:2], two_classes$y, test = two_classes["x"], test_y = two_classes$y)),
         "'test' lacks the column 'f' of the training rows"),
    list(quote(zelmor(two_classes[1:2], two_classes$y, neighbours = 3)), "unused argument (neighbours = 3)"),
    list(quote(zelmor(y ~ x, two_classes, neighbours = 3)), "unused argument (neighbours = 3)"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
})

test_that("test rows of the default method are classified as the formula method classifies them", {
  held <- 1:10
  set.seed(2)
  a <- quick(y ~ ., two_classes[-held, ], test = two_classes[held, ])
  set.seed(2)
  b <- quick(two_classes[-held, c("x", "f")], two_classes$y[-held], test = two_classes[held, c("f", "x")],
             test_y = two_classes$y[held])
  expect_identical(b$test, a$test)
})
