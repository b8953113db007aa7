# What users met: a formula as a string, '|' terms, numbers that a character
# matrix turned into text, predictors without a value, NA columns of new
# data, new levels of the test rows, unknown arguments of predict(), repeated
# rows, and a fit where no variable entered.

mixed_rows <- local({
  set.seed(21)
  n <- 60
  d <- data.frame(x1 = rnorm(n), f = factor(sample(c("u", "v", "w"), n, TRUE)), x2 = rnorm(n))
  d$y <- factor(ifelse(d$x1 + (d$f == "u") > 0.3, "a", "b"))
  d
})

test_that("a formula given as a string fits as the formula does, and '|' terms are refused", {
  set.seed(1)
  given <- zelmor("y ~ x1 + f", mixed_rows, k = 3, folds = 3, progress = FALSE)
  set.seed(1)
  formula <- zelmor(y ~ x1 + f, mixed_rows, k = 3, folds = 3, progress = FALSE)
  expect_identical(given[c("entered", "cv", "cv_error", "method")], formula[c("entered", "cv", "cv_error", "method")])
  expect_identical(predict(given, mixed_rows[1:9, ]), predict(formula, mixed_rows[1:9, ]))
  expect_identical(formula(given), y ~ x1 + f)
  expect_identical(deparse(given$call), "zelmor(formula = y ~ x1 + f, mixed_rows, k = 3, folds = 3, progress = FALSE)")
  # an expression of the caller's variables in the string is found as in the formula
  centre <- 0.3
  expect_s3_class(zelmor("y ~ I(x1 - centre) + f", mixed_rows, k = 3, folds = 3, progress = FALSE), "zelmor")
  expect_error(zelmor("y ~", mixed_rows), "'x' reads as a formula, but does not parse")
  # named as lm() takes it
  for (named in list(quote(zelmor(formula = "y ~ x1 + f", data = mixed_rows, k = 3, folds = 3, progress = FALSE)),
                     quote(zelmor(data = mixed_rows, formula = y ~ x1 + f, k = 3, folds = 3, progress = FALSE)))) {
    set.seed(1)
    expect_identical(eval(named)[c("entered", "cv", "cv_error", "method")], formula[c("entered", "cv", "cv_error", "method")])
  }
  expect_error(zelmor(c("y ~ x1", "y ~ f"), mixed_rows$y), "'x' must be a data frame or a matrix")
  bars <- list(list(y ~ x1 | f, "x1 | f"), list(y ~ x2 + (x1 | f), "x1 | f"), list("y ~ x1 || f", "x1 || f"))
  for (case in bars)
    expect_error(zelmor(case[[1]], mixed_rows), sprintf("'formula': '|' terms are not supported: %s", case[[2]]),
                 fixed = TRUE)
  # I() makes a | b an expression of the columns, a variable of its own
  d <- transform(mixed_rows, p = x1 > 0, q = x2 > 0)
  expect_identical(zelmor(y ~ I(p | q) + x1, d, k = 3, folds = 3, progress = FALSE)$variables[[1]]$name, "I(p | q)")
})

test_that("a character matrix whose columns hold numbers gets a warning that names them", {
  cases <- list(
    list(as.matrix(mixed_rows[c("x1", "f", "x2")]), "'x1', 'x2' hold only numbers; to have them numeric"),
    list(as.matrix(mixed_rows[c("f", "x2")]), "'x2' holds only numbers; to have it numeric"),
    list(cbind(x = c(rep("1", 30), rep("2.5e3", 29), NA), f = as.character(mixed_rows$f)),
         "'x' holds only numbers"),
    list(as.matrix(mixed_rows["f"]), NA),                          # categories only
    list(cbind(f = as.character(mixed_rows$f), z = c("1", "two")), NA),   # not all numbers
    list(as.matrix(mixed_rows[c("x1", "x2")]), NA))                # a numeric matrix
  for (case in cases) {
    got <- testthat::capture_warnings(zelmor(case[[1]], mixed_rows$y, k = 3, folds = 3, progress = FALSE))
    if (is.na(case[[2]])) expect_identical(got, character())
    else expect_match(got, case[[2]], fixed = TRUE, all = FALSE)
  }
})

test_that("a predictor without a value in the training rows is dropped with a warning", {
  cases <- list(list(z = NA_real_), list(z = NA), list(z = factor(NA, levels = "k")), list(z = NA_character_))
  for (case in cases) {
    d <- mixed_rows
    d$z <- case$z
    set.seed(2)
    expect_warning(fit <- zelmor(y ~ ., d, k = 3, folds = 3, progress = FALSE),
                   "zelmor: predictor 'z' has no value in the training rows; dropped", fixed = TRUE)
    expect_identical(names(fit$variables), c("x1", "f", "x2"))
    # new data need not have it
    expect_length(predict(fit, mixed_rows[1:4, c("x1", "f", "x2")]), 4L)
  }
  # its value only in rows without a class does not count
  d <- transform(mixed_rows, z = ifelse(seq_along(y) == 1, 5, NA), y = replace(y, 1, NA))
  expect_warning(expect_warning(zelmor(y ~ ., d, k = 3, folds = 3, progress = FALSE), "predictor 'z' has no value"),
                 "1 row with a missing response dropped")
  d <- data.frame(y = mixed_rows$y, z = NA, w = NA_real_)
  expect_error(zelmor(y ~ ., d), "no predictor has a value in the training rows", fixed = TRUE)
})

test_that("new rows and test rows are read alike: NA of any type for a number, new levels missing", {
  set.seed(3)
  fit <- zelmor(y ~ x1 + f + x2, mixed_rows, k = 3, folds = 3, method = "knn", progress = FALSE)
  new <- mixed_rows[1:6, ]
  expect_true("x1" %in% fit$model)
  as_numbers <- transform(new, x1 = NA_real_)
  expect_identical(predict(fit, transform(new, x1 = NA)), predict(fit, as_numbers))
  expect_identical(predict(fit, transform(new, x1 = NA), type = "prob"), predict(fit, as_numbers, type = "prob"))
  # TRUE and FALSE are no numbers
  expect_error(predict(fit, transform(new, x1 = TRUE)), "'newdata': variable 'x1' must be numeric")

  odd <- transform(new, f = factor(c("u", "z", "v", "z", "q", "w")))
  as_missing <- transform(new, f = factor(c("u", NA, "v", NA, NA, "w")))
  said <- "levels not seen in the training data are treated as missing: 'f' (z, q)"
  expect_warning(predicted <- predict(fit, odd), paste0("'newdata': ", said), fixed = TRUE)
  expect_identical(predicted, predict(fit, as_missing))
  set.seed(3)
  expect_warning(tested <- zelmor(y ~ x1 + f + x2, mixed_rows, k = 3, folds = 3, method = "knn", progress = FALSE,
                                  test = transform(odd, x1 = NA)),
                 paste0("'test': ", said), fixed = TRUE)
  expect_identical(unname(tested$test$predicted), unname(predict(fit, transform(as_missing, x1 = NA_real_))))
})

test_that("predict() refuses an argument it does not know", {
  fit <- zelmor(y ~ ., mixed_rows, k = 3, folds = 3, method = "knn", progress = FALSE)
  cases <- list(list(quote(predict(fit, mixed_rows, proximity = TRUE)), "unused argument (proximity = TRUE)"),
                list(quote(predict(fit, mixed_rows, "prob", NULL, 7)), "unused argument (7)"),
                list(quote(predict(fit, mixed_rows, tpye = "prob", se.fit = TRUE)),
                     "unused arguments (tpye = \"prob\", se.fit = TRUE)"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
})

test_that("many repeated training rows get a warning where values could tell the rows apart", {
  titanic <- local({
    counts <- as.data.frame(Titanic)
    counts[rep(seq_len(nrow(counts)), counts$Freq), c("Class", "Sex", "Age", "Survived")]
  })
  warned <- function(d, y) {
    got <- testthat::capture_warnings(zelmor(d, y, k = 3, folds = 3, method = "knn", progress = FALSE))
    grep("repeat another row exactly", got, value = TRUE)
  }
  twice <- rbind(iris, iris)
  cases <- list(
    list(twice[1:4], twice$Species, "151 of the 300 training rows (50%) repeat another row exactly"),
    list(iris[c(1:150, 1:20), 1:4], iris$Species[c(1:150, 1:20)], "21 of the 170 training rows (12%)"),
    list(iris[1:4], iris$Species, NA),                                 # one repeat in 150
    list(iris[c(1:150, 1:10), 1:4], iris$Species[c(1:150, 1:10)], NA),  # 11 in 160: below a tenth
    # the same predictors in another class are no copy of the row
    list(twice[1:4], factor(rep(c("a", "b"), each = 150)), NA),
    list(titanic[1:3], titanic$Survived, NA))                           # few values: repeats are expected
  for (case in cases) {
    got <- warned(case[[1]], case[[2]])
    if (is.na(case[[3]])) expect_identical(got, character())
    else expect_match(got, case[[3]], fixed = TRUE)
  }  # an ensemble warns once, not once a member
  got <- testthat::capture_warnings(zelmor(Species ~ ., twice, members = 3, k = 3, folds = 3, progress = FALSE))
  expect_length(grep("repeat another row exactly", got), 1L)
})

test_that("a fit where no variable entered says so and gives the error of the model without variables", {
  set.seed(4)
  d <- data.frame(a = rnorm(60), b = rnorm(60), y = factor(rep(c("p", "q"), 30)))
  fit <- zelmor(y ~ ., d, k = 3, folds = 3, improvement = 0.5, progress = FALSE)
  expect_identical(fit$entered, character())
  # every distance is 0: each row is classified by the vote of all the others
  line <- sprintf(paste0("No variable entered the model; the model without variables has error %s ",
                         "(each training row classified by the others)"), format(mean(fitted(fit) != d$y)))
  for (shown in list(capture.output(print(fit)), capture.output(summary(fit)))) {
    expect_true(line %in% shown)
    expect_false(any(grepl("error NA|^ +1( +0)+ *$", shown)))
    expect_false(any(grepl("Cross-validated error|stopped after|Chosen:", shown)))
  }
  # a fit that has variables keeps its lines, in the singular where one counts
  one <- zelmor(Species ~ Petal.Length, iris, k = 3, folds = 3, method = "knn", progress = FALSE)
  shown <- capture.output(print(one))
  expect_true("Nearest-neighbour classifier: 3 classes, 150 training rows, 1 variable" %in% shown)
  expect_match(shown, "^Cross-validated error: [0-9.]+ \\(3 folds, 1 variable\\)$", all = FALSE)
  # one test row, and an ensemble of one predictor
  tested <- zelmor(Species ~ Petal.Length, iris, k = 3, folds = 3, method = "knn", test = iris[1, ])
  expect_match(capture.output(print(tested)), "^Test error: [0-9.]+ \\(1 row\\)$", all = FALSE)
  set.seed(3)
  ensemble <- zelmor(Species ~ Petal.Length, iris, members = 2, threads = 1, test = iris[1, ])
  shown <- capture.output(print(ensemble), print(summary(ensemble)))
  expect_match(shown, "150 training rows, 1 variable$", all = FALSE)
  expect_match(shown, "^Test error: [0-9.]+ \\(1 row\\)$", all = FALSE)
  expect_false(any(grepl("\\b1 (variables|rows)\\b", shown)))
})
