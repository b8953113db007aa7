# The thread setting, and fits and predictions that are the same on any
# number of threads.  The problems are large enough that the final searches,
# those of predict() and all fold searches past a fit's first variable are
# worth three threads.

# 1500 rows: two numeric variables, an unordered and an ordered one, three
# classes.  Values are rounded, so that many distances tie.
threads_frame <- function(n, seed) {
  set.seed(seed)
  y <- sample(0:2, n, replace = TRUE)
  data.frame(y = factor(c("a", "b", "c")[y + 1L]),
             x1 = round(rnorm(n, mean = 0.7 * y), 1), x2 = round(runif(n), 1),
             f = factor(sample(c("p", "q", "r", "s"), n, TRUE)),
             o = factor(pmin(3, pmax(0, round(1 + 0.8 * (y == 2) + rnorm(n)))), levels = 0:3, ordered = TRUE))
}
threads_data <- threads_frame(1500, 31)
threads_test <- threads_frame(500, 32)

# The same rows as ord's arrays.
threads_rows <- function(d) cbind(as.integer(d$y) - 1L, d$x1, d$x2, as.integer(d$f) - 1L, as.integer(d$o) - 1L)

# OMP_THREAD_LIMIT of this process, which bounds every count.
thread_limit <- function() {
  limit <- suppressWarnings(as.integer(Sys.getenv("OMP_THREAD_LIMIT")))
  if (is.na(limit) || limit < 1L) 1024L else limit
}

test_that("a fit through ord is the same on one thread and on three", {
  kept <- options(zelmor.threads = NULL)
  on.exit(options(kept))
  knots <- tertile_knots(threads_data[c("x1", "x2")])
  fit_on <- function(threads, test, verbose) {
    zelmor_threads(threads)
    lines <- console_lines(r <- ord_fit(threads_rows(threads_data), test, cats = c(3, 3, 4, 4),
                                        types = c(-5L, -5L, -1L, 1L), knots = knots, classes = 3,
                                        k_list = c(1L, 3L, 5L, 7L), prior_code = 3L, priors = c(0.3, 0.3, 0.4),
                                        verbose = verbose))
    list(fit = r, lines = lines)
  }
  # The ordered step's status word lasts for the process and, once set,
  # adds lines to later fits: one fit first, so that both compared start alike.
  fit_on(1, NULL, 0L)
  for (test in list(NULL, threads_rows(threads_test))) {
    one <- fit_on(1, test, 2L)
    three <- fit_on(3, test, 2L)
    expect_identical(one$fit$status, 0L)
    # scores, model, k, predictions, counts, the cross-validation table: all of it
    expect_identical(three$fit, one$fit)
    expect_identical(three$lines, one$lines)
    expect_true(any(grepl("misfrac", one$lines)))
  }
})

test_that("zelmor() and predict() give the same on one thread and on three", {
  kept <- options(zelmor.threads = NULL)
  on.exit(options(kept))
  form <- y ~ .
  fit_on <- function(threads, ...) {
    set.seed(4)
    fit <- zelmor(form, threads_data, k = c(1, 3, 5, 7), folds = 5, method = "knn", threads = threads, ...)
    fit$call <- NULL
    fit
  }
  one <- fit_on(1)
  expect_identical(fit_on(3), one)
  expect_identical(fit_on(3, test = threads_test), fit_on(1, test = threads_test))

  shares <- predict(one, threads_test, type = "prob", threads = 1)
  decided <- predict(one, threads_test, threads = 1)
  expect_identical(predict(one, threads_test, type = "prob", threads = 3), shares)
  expect_identical(predict(one, threads_test, threads = 3), decided)
  expect_equal(unname(rowSums(shares)), rep(1, nrow(threads_test)))
  # the decided class has the largest share, and ties go to the first class
  expect_identical(as.character(decided), colnames(shares)[max.col(shares, ties.method = "first")])
  expect_identical(predict(one, threads = 3), predict(one, threads = 1))
})

test_that("zelmor_threads() reads and sets the count, also through the option", {
  kept <- options(zelmor.threads = NULL)
  on.exit(options(kept))
  zelmor_threads(NULL)
  default <- zelmor_threads()
  expect_true(default >= 1L)
  expect_identical(zelmor_threads(1), default)   # the count before, invisibly
  expect_identical(zelmor_threads(), 1L)
  expect_identical(getOption("zelmor.threads"), 1L)
  options(zelmor.threads = 2)
  expect_identical(zelmor_threads(), min(2L, thread_limit()))
  zelmor_threads(NULL)
  expect_null(getOption("zelmor.threads"))
  expect_identical(zelmor_threads(), default)

  # a refused option is named, and zelmor_threads(n) replaces it
  options(zelmor.threads = "many")
  expect_error(zelmor_threads(), "option 'zelmor.threads' must be one whole number of threads")
  expect_identical(zelmor_threads(1), NA_integer_)
  expect_identical(zelmor_threads(), 1L)

  # a call's own count is put back afterwards, also when the call fails
  zelmor_threads(1)
  fit <- zelmor(y ~ ., threads_data[1:200, ], k = 3, folds = 2, method = "knn", threads = 2)
  expect_identical(zelmor_threads(), 1L)
  predict(fit, threads_test[1:5, ], threads = 2)
  expect_identical(zelmor_threads(), 1L)
  expect_error(zelmor(y ~ ., threads_data[1:200, ], k = 500, threads = 2), "'k'")
  expect_identical(zelmor_threads(), 1L)
})

test_that("counts that are no whole number of threads are refused by name", {
  kept <- options(zelmor.threads = NULL)
  on.exit(options(kept))
  zelmor_threads(1)
  fit <- zelmor(y ~ ., threads_data[1:200, ], k = 3, folds = 2, method = "knn")
  discriminant <- zelmor(y ~ ., threads_data[1:200, ], k = 3, folds = 2, method = "discriminant")
  for (bad in list(0, -1, 2.5, NA, "2", c(1, 2), Inf, TRUE)) {
    expect_error(zelmor_threads(bad), sprintf("'n' must be one whole number of threads, 1 or more, not %s",
                                              deparse1(bad)), fixed = TRUE)
    expected <- sprintf("'threads' must be one whole number of threads, 1 or more, not %s", deparse1(bad))
    expect_error(zelmor(y ~ ., threads_data[1:200, ], k = 3, folds = 2, threads = bad), expected, fixed = TRUE)
    expect_error(predict(fit, threads_test[1:5, ], threads = bad), expected, fixed = TRUE)
    expect_error(predict(fit, threads_test[1:5, ], type = "prob", threads = bad), expected, fixed = TRUE)
    expect_error(predict(discriminant, threads_test[1:5, ], threads = bad), expected, fixed = TRUE)
  }
  expect_identical(zelmor_threads(), 1L)
  options(zelmor.threads = "four")
  expect_error(zelmor_threads(), "option 'zelmor.threads' must be one whole number of threads, 1 or more, not \"four\"",
               fixed = TRUE)
  expect_error(predict(fit, threads_test[1:5, ]), "option 'zelmor.threads'")
})

# Where the count comes from when the option is not set, in a fresh R with
# the environment given: ZELMOR_NUM_THREADS, else half of the cores it may
# use; never above OMP_THREAD_LIMIT.  An empty value is a variable not set.
test_that("the environment gives the default, and OMP_THREAD_LIMIT bounds every count", {
  skip_on_os("windows")
  affinity <- parallel::mcaffinity()   # the cores this process may use, where the system says
  half <- max(1L, (if (is.null(affinity)) parallel::detectCores() else length(affinity)) %/% 2L)
  reads <- function(num_threads, limit) {
    code <- paste("library(zelmor)",
                  "a <- zelmor_threads(); zelmor_threads(6); b <- zelmor_threads()",
                  "options(zelmor.threads = 5); c <- zelmor_threads(); zelmor_threads(NULL)",
                  "cat(a, b, c, zelmor_threads())", sep = "; ")
    out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", "-e", shQuote(code)), stdout = TRUE,
                   stderr = TRUE, env = c(sprintf("R_LIBS=%s", paste(.libPaths(), collapse = .Platform$path.sep)),
                                          sprintf("ZELMOR_NUM_THREADS=%s", num_threads),
                                          sprintf("OMP_THREAD_LIMIT=%s", limit)))
    as.integer(strsplit(tail(out, 1), " ")[[1]])
  }
  cases <- list(
    list("", "", c(half, 6L, 5L, half)),
    list("3", "", c(3L, 6L, 5L, 3L)),
    list("3", "2", c(2L, 2L, 2L, 2L)),
    list("many", "", c(half, 6L, 5L, half)),
    list("0", "", c(half, 6L, 5L, half)),
    list("", "1", c(1L, 1L, 1L, 1L)),
    list("9", "junk", c(9L, 6L, 5L, 9L)))
  for (case in cases)
    expect_identical(reads(case[[1]], case[[2]]), case[[3]],
                     label = sprintf("ZELMOR_NUM_THREADS='%s', OMP_THREAD_LIMIT='%s'", case[[1]], case[[2]]))
})

# The threads stay from fit to fit: in a fresh R, so that the library can be
# unloaded, which must end them.  A child of fork() has none of them and
# makes its own.
test_that("forked children and a reloaded library fit alike, and unloading ends the threads", {
  skip_on_os("windows")
  skip_if_not(dir.exists("/proc/self/task"))
  data_file <- tempfile(fileext = ".rds")
  on.exit(unlink(data_file))
  saveRDS(threads_data, data_file)
  code <- paste(
    "library(zelmor)",
    sprintf("d <- readRDS('%s')", data_file),
    "threads <- function() length(list.files('/proc/self/task'))",
    "form <- y ~ .",
    "fit <- function() { set.seed(4); f <- zelmor(form, d, k = c(1, 3, 5, 7), folds = 5, method = 'knn', threads = 3); f$call <- NULL; f }",
    "before <- threads(); one <- fit(); during <- threads()",
    "children <- unlist(parallel::mclapply(1:2, function(i) identical(fit(), one), mc.cores = 2))",
    "unloadNamespace('zelmor'); after <- threads()",
    "library(zelmor); again <- identical(fit(), one)",
    "cat(during - before, after - before, children, again)", sep = "; ")
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", "-e", shQuote(code)), stdout = TRUE,
                 stderr = TRUE, env = sprintf("R_LIBS=%s", paste(.libPaths(), collapse = .Platform$path.sep)))
  expect_null(attr(out, "status"))
  expect_identical(strsplit(tail(out, 1), " ")[[1]], c("2", "0", "TRUE", "TRUE", "TRUE"))
})
