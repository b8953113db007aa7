# The folds of a fit side by side on workers: the same fit as in turn, for
# any number of workers; with permutations each fold on a stream of its own.

workers_problem <- local({
  set.seed(3)
  n <- 240
  d <- data.frame(o1 = factor(sample(1:5, n, TRUE), ordered = TRUE), o2 = factor(sample(1:4, n, TRUE), ordered = TRUE),
                  a = rnorm(n), f = factor(sample(letters[1:3], n, TRUE)))
  d$a[sample(n, 10)] <- NA
  y <- factor(ifelse(as.integer(d$o1) + as.integer(d$o2) / 2 + d$a %in% NA + rnorm(n) > 4, "u", "v"))
  list(d = d, y = y)
})

# The fit, the lines it prints and where R's stream is afterwards.
fit_on_workers <- function(workers, ...) {
  set.seed(42)
  lines <- capture.output(fit <- zelmor(workers_problem$d, workers_problem$y, folds = 5, workers = workers, ...))
  fit$call <- NULL
  list(fit = fit, lines = lines, after = runif(1))
}

test_that("folds on 1, 2 and 5 workers give the fit of the folds in turn", {
  skip_on_os("windows")   # no forked workers there
  # ordered variables entering the folds make later folds' runs depend on
  # earlier ones; a threshold nothing passes replays the first fold
  for (settings in list(list(), list(permute = 3), list(verbose = 1, method = "knn"),
                        list(improvement = 10, permute = 2, method = "knn"))) {
    in_turn <- do.call(fit_on_workers, c(list(1), settings))
    for (workers in c(2, 5))
      expect_identical(do.call(fit_on_workers, c(list(workers), settings)), in_turn,
                       label = sprintf("%d workers, %s", workers, deparse(settings)))
  }
  # without permutations the folds are ord's
  expect_identical(fit_on_workers(1)$fit$cv, { set.seed(42); zelmor(workers_problem$d, workers_problem$y, folds = 5)$cv })
})

test_that("folds on a future plan give the fit of the folds in turn", {
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  in_turn <- fit_on_workers(1, permute = 2)
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old))
  expect_identical(fit_on_workers(NULL, permute = 2), in_turn)
})

test_that("workers is a whole number of 1 or more", {
  expect_error(zelmor(iris[1:4], iris$Species, workers = 0), "'workers' must be one whole number")
  expect_error(zelmor(iris[1:4], iris$Species, workers = 1.5), "'workers' must be one whole number")
})
