# ord through R's .C interface.  Records are rows: class first, then one value
# per variable; .C wants them row-major, hence the t().
ord_fit <- function(train, test = NULL, cats, types, knots = 0, xvals = 5L, k_list = c(1L, 3L, 5L),
                    classes, permute = 0L, permute_tail = 1L, ridge = 0.01, classification = 1L,
                    improvement = 0, deletion_switch = 1L, prior_code = 4L,
                    priors = rep(1 / classes, classes), verbose = 0L) {
  test_n <- if (is.null(test)) 0L else nrow(test)
  if (is.null(test)) test <- matrix(0, 0, ncol(train))
  r <- .C("ord", training = as.double(t(train)), nrow(train), ncol(train), test = as.double(t(test)),
          as.integer(test_n), 0L, predictions = rep(-9L, max(test_n, 1L)), C = rep(-5, ncol(train) - 1),
          phi = rep(-5, sum(cats)), as.integer(classes), as.integer(xvals), as.integer(types),
          as.integer(permute), as.integer(permute_tail), as.double(ridge), as.double(knots),
          length(k_list), as.integer(k_list), k = -7L, as.integer(classification), as.double(improvement),
          as.integer(cats), integer(classes), misclass = rep(-5, classes^2), 0L, as.integer(deletion_switch),
          as.integer(prior_code), priors = as.double(priors), as.integer(verbose), status = -9L,
          NAOK = TRUE, PACKAGE = "zelmor")
  r$last <- .Call("zelmor_last_fit", PACKAGE = "zelmor")
  r
}

# donnwrap through R's .C interface.  Records are rows: class first, then one
# value per variable; .C wants them row-major, hence the t().
donnwrap <- function(train, fresh, counts, offsets, phi, types, knots = 0, k = 1L, store = 1L,
                     prior_code = 4L, priors = NULL, classes = 2L, verbose = 0L,
                     error = -5, decided = rep(-9L, nrow(fresh)), naok = FALSE) {
  if (is.null(priors)) priors <- rep(1 / classes, classes)
  .C("donnwrap", as.double(t(train)), nrow(train), ncol(train), as.double(t(fresh)), nrow(fresh),
     ncol(fresh), as.integer(counts), as.integer(offsets), 0L, as.double(phi), as.integer(prior_code),
     as.double(priors), as.integer(classes), as.integer(types), as.double(knots), error = as.double(error),
     as.integer(k), as.integer(store), decided = as.integer(decided), as.integer(verbose),
     NAOK = naok, PACKAGE = "zelmor")
}

# Knots at the quantiles 0, 1/3 and 2/3 of each column of X, column after column.
tertile_knots <- function(X) {
  unlist(lapply(seq_len(ncol(X)), function(j) quantile(X[, j], c(0, 1 / 3, 2 / 3), names = FALSE)))
}

# Fisher's iris: four measurements with knots at the minimum and two thirds,
# 100 training and 50 test flowers.
iris_problem <- local({
  X <- as.matrix(iris[, 1:4])
  rows <- cbind(as.integer(iris$Species) - 1, X)
  test <- seq(3, 150, by = 3)
  list(train = rows[-test, ], test = rows[test, ], cats = rep(3, 4), types = rep(-5L, 4), classes = 3,
       knots = tertile_knots(X[-test, ]))
})

# ord_fit() on the iris problem, or on whichever of its parts are given.
fit_iris <- function(train = iris_problem$train, test = iris_problem$test, cats = iris_problem$cats,
                     types = iris_problem$types, knots = iris_problem$knots, classes = iris_problem$classes, ...) {
  ord_fit(train, test, cats = cats, types = types, knots = knots, classes = classes, ...)
}

# What the library prints while expr runs, as lines.  A sink to a file, since
# the highest diagnostic level prints far more than capture.output handles
# quickly.
console_lines <- function(expr) {
  file <- tempfile()
  on.exit(unlink(file))
  sink(file)
  tryCatch(force(expr), finally = sink())
  readLines(file)
}

# Variables of ten codes, pure noise, on 2000 rows of two classes (the class
# first): with the default count a fit long enough (tens of seconds on several
# threads) to be interrupted while it runs.
noise_records <- function(variables = 200) {
  set.seed(3)
  cbind(rep(0:1, 1000), sapply(seq_len(variables), function(j) sample(0:9, 2000, TRUE)))
}

# What expr returns in a forked R that is sent an interrupt four seconds after
# it starts.
interrupted <- function(expr) {
  job <- parallel::mcparallel(expr)
  # long enough for a loaded machine to have the child well inside the fit
  Sys.sleep(4)
  tools::pskill(job$pid, tools::SIGINT)
  parallel::mccollect(job, wait = TRUE)[[1]]
}

# A fit's training records n times over, each copy jittered: 150 copies as
# the training records and 400 to classify make a search of some twenty
# seconds by the scan of every training row.
jittered_copies <- function(core, n) do.call(rbind, lapply(seq_len(n), function(i) {
  r <- core$records
  r[, -1] <- r[, -1] + rnorm(length(r[, -1]), 0, 1e-3)
  r
}))
