# zelmor(): the fit through ord, its settings, and its refusals.

test_that("a fit on iris is what ord returns through .C for the same arrays", {
  # ord's fit: one score dimension, candidates judged by their largest eigenvalue
  f <- zelmor(Species ~ ., iris, k = c(1, 5), folds = 5, knots = 3, method = "knn", shuffle = FALSE, dims = 1,
              criterion = "largest")

  # the core sees the numeric variables standardised
  x <- scale(as.matrix(iris[, 1:4]))
  r <- ord_fit(cbind(as.integer(iris$Species) - 1, x), cats = rep(3L, 4), types = rep(-5L, 4),
               knots = tertile_knots(x), xvals = 5L, k_list = c(1L, 5L), classes = 3L, deletion_switch = 0L)
  expect_identical(r$status, 0L)
  expect_identical(f$marked, colnames(x)[r$C == 1])
  expect_identical(f$k, r$k)
  expect_equal(f$core$scores, r$phi[seq_along(f$core$scores)])
  expect_equal(as.vector(t(f$confusion)), r$misclass)
  expect_equal(sum(f$confusion), 150)
})

test_that("a test set is classified by the final fit, as predict() classifies it", {
  set.seed(3)
  held <- sort(sample(150, 40))
  f <- zelmor(Species ~ ., iris[-held, ], test = iris[held, ])
  expect_identical(f$test$n, 40L)
  expect_identical(unname(predict(f, iris[held, ])), f$test$predicted)
  expect_equal(f$test$error, mean(f$test$predicted != iris$Species[held]))
  expect_equal(sum(f$confusion), 40)
})

test_that("temperatures in kelvin minus 500 fit as the kelvin values do", {
  set.seed(8)
  n <- 120
  d <- data.frame(kelvin = round(runif(n, 250, 320), 1), g = factor(sample(c("u", "v"), n, TRUE)))
  d$y <- factor(ifelse(d$kelvin + 10 * (d$g == "u") + rnorm(n, 0, 5) > 290, "warm", "cold"))
  d$kelvin[c(5, 17)] <- NA
  shifted <- transform(d, kelvin = kelvin - 500)

  set.seed(1)
  a <- zelmor(y ~ kelvin + g, d, k = c(1, 5))
  set.seed(1)
  b <- zelmor(y ~ kelvin + g, shifted, k = c(1, 5))
  expect_equal(b$variables$kelvin$knots, a$variables$kelvin$knots - 500)
  expect_equal(b$variables$kelvin$substitute, a$variables$kelvin$substitute - 500)
  expect_equal(b$confusion, a$confusion)
  expect_equal(lapply(scores(b), unname), lapply(scores(a), unname))
  fresh <- data.frame(kelvin = c(260, 300, NA, 150), g = c("u", "v", "u", "v"))
  expect_identical(predict(b, transform(fresh, kelvin = kelvin - 500)), predict(a, fresh))
})

test_that("set.seed() makes a fit with permutations and shuffled folds reproducible", {
  fit <- function() {
    set.seed(42)
    zelmor(Species ~ ., iris, permute = 9, permute_tail = 2, k = c(1, 3))
  }
  a <- fit()
  b <- fit()
  expect_identical(a$cv, b$cv)
  expect_identical(a$core$order, b$core$order)
  expect_identical(a$core$scores, b$core$scores)
})

test_that("rows with a missing response are dropped with a warning; missing predictors are kept", {
  d <- iris
  d$Species[c(3, 60)] <- NA
  d$Sepal.Width[c(1, 2, 100)] <- NA
  expect_warning(f <- zelmor(Species ~ ., d, k = 3), "2 rows with a missing response dropped")
  expect_identical(nobs(f), 148L)
  expect_identical(f$dropped, 2L)
  expect_equal(f$variables$Sepal.Width$substitute, mean(d$Sepal.Width[-c(3, 60)], na.rm = TRUE))
})

test_that("the discriminant method classifies the training rows with the final fit", {
  f <- zelmor(Species ~ ., iris, method = "discriminant", folds = 5)
  expect_null(f$k)
  expect_identical(f$method, "discriminant")
  expect_equal(unclass(table(true = iris$Species, assigned = fitted(f))), unclass(f$confusion),
               ignore_attr = TRUE)
})

test_that("on small data the default k leaves out what the folds cannot take; a given k is refused", {
  tiny <- iris[c(1:4, 51:54), ]
  f <- zelmor(Species ~ ., tiny, folds = 2, method = "knn")   # 4 rows outside a fold
  expect_identical(colnames(f$cv), c("1", "3"))
  expect_error(zelmor(Species ~ ., tiny, folds = 2, k = c(1, 5), method = "knn"),
               "'k': 5 neighbours are more than the 4 training rows that each classification can draw on",
               fixed = TRUE)
})

test_that("every refusal names its argument and the value", {
  cases <- list(
    list(list(k = 0), "'k' must be whole numbers of at least 1, not 0"),
    list(list(k = 2.5), "'k' must be whole numbers of at least 1, not 2.5"),
    list(list(k = 200), "'k': 200 neighbours are more than the"),
    list(list(folds = 0), "'folds' must be a whole number of at least 1, not 0"),
    list(list(folds = 151), "'folds' must be at most the number of training rows (150), not 151"),
    list(list(ridge = 0), "'ridge' must be a finite number above 0, not 0"),
    list(list(improvement = NA), "'improvement' must be a finite number, not NA"),
    list(list(permute = -1), "'permute' must be a whole number of at least 0, not -1"),
    list(list(permute_tail = 0), "'permute_tail' must be a whole number of at least 1, not 0"),
    list(list(prior = "flat"), "'prior' must be \"frequencies\", \"equal\", \"none\" or a named vector of positive numbers, not \"flat\""),
    list(list(prior = c(setosa = 1, versicolor = 1)), "'prior' must name each class once (setosa, versicolor, virginica)"),
    list(list(prior = c(setosa = 1, versicolor = -1, virginica = 1)), "'prior' must be"),
    list(list(prior = factor("equal")), "not factor(\"equal\")"),
    list(list(prior = c(setosa = 1e-300, versicolor = 1, virginica = 1)),
         "'prior' must be positive numbers, none below 1e-12 times the largest, not c(setosa = 1e-300, versicolor = 1, virginica = 1)"),
    list(list(method = "lda"), "'method' must be one of \"auto\", \"knn\", \"discriminant\", not \"lda\""),
    list(list(once_out = NA), "'once_out' must be TRUE or FALSE, not NA"),
    list(list(verbose = 7), "'verbose' must be a whole number from 0 to 5, not 7"),
    list(list(progress = "yes"), "'progress' must be TRUE, FALSE or a number of seconds of at least 0, not \"yes\""),
    list(list(progress = -1), "'progress' must be TRUE, FALSE or a number of seconds of at least 0, not -1"),
    list(list(test = 1:3), "'test' must be a data frame or NULL, not 1:3"),
    list(list(knots = -1), "'knots' must be whole numbers of at least 1 or a named list of knots, not -1"),
    list(list(data = as.matrix(iris)), "'data' is a matrix: give a data frame"))
  for (case in cases) {
    args <- modifyList(list(formula = Species ~ ., data = iris), case[[1]])
    expect_error(do.call(zelmor, args), case[[2]], fixed = TRUE)
  }
  expect_error(zelmor(Species ~ ., iris, test = transform(iris, Species = "other")),
               "'test': class 'other' does not occur in the training rows", fixed = TRUE)
  expect_error(zelmor(Species ~ ., iris[1:50, ]), "the response has only the class 'setosa'", fixed = TRUE)
})

test_that("a status other than 0 becomes an error in the user's terms, -4 an interrupt", {
  ended <- function(line = "", failure = "") list(line = line, interrupted = FALSE, failure = failure)
  cases <- list(
    list(-1L, ended("Panic! Get_seq returned FALSE"), "zelmor: the fit failed: a selection run could not finish"),
    list(-2L, ended(), "zelmor: the fit failed: the number of folds is below 1"),
    list(-3L, ended("ord: number_of_classes is 70000, not in 1 .. 65535"),
         "zelmor: the fit failed: 70000 classes are more than the 65535 the core can tell apart"),
    list(-3L, ended("ord: cats_in_var sums to 70001 categories and knots, above 65535"),
         "the variables have 70001 categories and knots in all, more than the 65535 the core can score"),
    list(-3L, ended("ord: knot_values[4] (variable 2, knot 1) is inf, not finite"),
         "knot 1 of variable 'b' is inf, not finite"),
    list(-3L, ended("ord: training_data row 3, column 2: category 7 is not a whole number in 0 .. 2"),
         "zelmor: the fit failed: the core refused the data handed to it; please report it"),
    list(-5L, ended("ord: out of memory", "memory"), "zelmor: the fit failed: there was not enough memory"),
    list(-5L, ended("ord stopped: vector", "internal"), "an internal error stopped the core; please report it"),
    list(-9L, ended(), "the core returned status -9"))
  for (case in cases) {
    said <- tryCatch(zelmor:::fit_failure(case[[1]], case[[2]], c("a", "b")), error = conditionMessage)
    expect_match(said, case[[3]], fixed = TRUE)
    # the core's own lines and names stay out of the message
    expect_false(grepl("Panic|\\bord\\b|cats_in_var|knot_values|training_data", said))
  }
  caught <- tryCatch(withRestarts(zelmor:::fit_failure(-4L, ended()), abort = function() "aborted"),
                     interrupt = function(e) e)
  expect_s3_class(caught, "interrupt")
  expect_identical(conditionMessage(caught), "zelmor: the fit was interrupted")
})

# What a fit shows of its progress, from its start (after = 0), on the
# console (lines FALSE: the parts between the carriage returns) or in a log
# (the lines); the fit prints nothing else.
progress_shown <- function(lines, ...) {
  said <- capture.output(type = "message", out <- capture.output(
    fit <- zelmor:::with_progress(0, "zelmor: test", zelmor(..., progress = FALSE), lines = lines)))
  expect_identical(out, character())
  if (lines) said else trimws(strsplit(paste(said, collapse = "\n"), "\r", fixed = TRUE)[[1]], "right")
}

test_that("the progress line counts the folds, then the final fit, on the message stream", {
  parts <- progress_shown(FALSE, Species ~ ., iris, k = 3, folds = 3, method = "knn", knots = 3)
  expect_identical(parts, c("", "zelmor: test...", "zelmor: test: fold 1 of 3", "zelmor: test: fold 2 of 3",
                            "zelmor: test: fold 3 of 3", "zelmor: test: final fit", ""))   # a short fit leaves a blank line
  # several candidate fits: each names itself
  parts <- progress_shown(FALSE, Species ~ ., iris, k = 3, folds = 2, knots = c(1, 3))
  expect_identical(unique(sub(": (fold|final).*", "", parts[grepl("(fold|final)", parts)])),
                   paste0("zelmor: test, ", c("knn, 1 knot (1 of 4)", "knn, 3 knots (2 of 4)",
                          "discriminant, 1 knot (3 of 4)", "discriminant, 3 knots (4 of 4)")))
  # an ensemble's members, in this process, each name themselves
  parts <- progress_shown(FALSE, Species ~ ., iris, k = 3, members = 2, knots = 3, method = "knn", threads = 1)
  expect_identical(unique(sub(": (fold|final).*", "", parts[grepl("(fold|final)", parts)])),
                   paste0("zelmor: test, member ", 1:2, " of 2"))
  # in a log, lines of their own, ten seconds apart, and the time taken
  said <- progress_shown(TRUE, Species ~ ., iris, k = 3, folds = 3, method = "knn", knots = 3)
  expect_identical(said[1], "zelmor: test...")
  expect_match(said[2], "^zelmor: test: done in [0-9.]+ s$")
  expect_length(said, 2L)
  said <- capture.output(type = "message", invisible(zelmor:::with_progress(0, "zelmor: fitting", 42, keep_after = -1,
                                                                             lines = FALSE)))
  expect_match(paste(said, collapse = ""), "\rzelmor: fitting: done in [0-9.]+ s *$")
})

test_that("a fit shorter than a few seconds shows no progress, and the option or FALSE turns it off", {
  for (progress in list(TRUE, FALSE, Inf, 3600))
    expect_identical(capture.output(type = "message", fit <- zelmor(Species ~ ., iris, k = 3, folds = 3,
                                                                     progress = progress)), character())
  for (lines in c(TRUE, FALSE))
    expect_identical(capture.output(type = "message", value <- zelmor:::with_progress(3600, "zelmor: fitting", 42,
                                                                                     lines = lines)), character())
  # the option is the default
  old <- options(zelmor.progress = 0)
  on.exit(options(old))
  expect_match(capture.output(type = "message", fit <- zelmor(Species ~ ., iris, k = 3, folds = 3)),
               "^zelmor: 150 rows", all = FALSE)
  options(zelmor.progress = FALSE)
  expect_identical(capture.output(type = "message", fit <- zelmor(Species ~ ., iris, k = 3, folds = 3)), character())
})

test_that("a long fit shows the time left, and refreshes it between the folds", {
  # noise fit of some ten seconds, cut short by a time limit of four
  noise <- local({
    codes <- noise_records(120)
    d <- as.data.frame(lapply(as.data.frame(codes[, -1]), factor))
    d$y <- factor(codes[, 1])
    d
  })
  said <- capture.output(type = "message", fit <- tryCatch({
    setTimeLimit(elapsed = 4, transient = TRUE)
    zelmor:::with_progress(0, "zelmor: test", lines = FALSE,
                           zelmor(y ~ ., noise, folds = 20, method = "knn", knots = 3, progress = FALSE))
  }, error = function(e) NULL, finally = setTimeLimit()))
  parts <- trimws(strsplit(paste(said, collapse = "\n"), "\r", fixed = TRUE)[[1]], "right")
  expect_match(parts, "^zelmor: test: fold [0-9]+ of 20, about [0-9.]+ (s|min|h) left$", all = FALSE)
})

test_that("Ctrl-C during a fit is an interrupt condition that says so", {
  skip_on_os("windows")
  noise <- local({
    codes <- noise_records()
    v <- ncol(codes) - 1L
    d <- as.data.frame(lapply(setNames(seq_len(v) + 1L, paste0("v", seq_len(v))), function(j) factor(codes[, j])))
    d$y <- factor(rep(c("a", "b"), 1000))
    d
  })
  said <- interrupted(tryCatch(zelmor(y ~ ., noise, progress = FALSE),
                               interrupt = function(e) conditionMessage(e)))
  expect_match(said, "^zelmor: the fit was interrupted")
  expect_s3_class(zelmor(Species ~ ., iris, k = 3, folds = 3), "zelmor")
})
