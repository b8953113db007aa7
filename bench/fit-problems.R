# The problems of the fit benchmarks and their timed call of ord, for fit.R,
# fit_threads.R and fit_scaling.R; the load average for every benchmark that
# reports it.

# classification: 1 the neighbour route, 2 the discriminant route.
ord_call <- function(rows, cats, types, knots, classes, xvals, k_list, classification = 1L) {
  .C("ord", as.double(t(rows)), nrow(rows), ncol(rows), 0, 0L, 0L, 0L, C = double(ncol(rows) - 1),
     phi = double(sum(cats)), as.integer(classes), as.integer(xvals), as.integer(types), 0L, 1L, 0.01,
     as.double(knots), length(k_list), as.integer(k_list), k = 0L, as.integer(classification), 0,
     as.integer(cats), integer(classes), double(classes^2), 0L, 1L, 4L, rep(1 / classes, classes), 0L, status = 0L,
     NAOK = TRUE, PACKAGE = "zelmor")
}

peak_mb <- function() {
  line <- grep("^VmHWM", readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) / 1024
}

# 30 unordered variables of 10 categories; the class shifts the categories of
# the first six.
categorical <- function(n = 2000) {
  set.seed(1)
  y <- rep(0:1, length.out = n)
  X <- sapply(1:30, function(j) {
    x <- sample(0:9, n, TRUE)
    if (j <= 6) ifelse(runif(n) < 0.3, (x + 3 * y) %% 10, x) else x
  })
  list(rows = cbind(y, X), cats = rep(10L, 30), types = rep(-1L, 30), knots = 0, classes = 2, xvals = 10L,
       k_list = c(1L, 3L, 5L))
}

# 4 numeric variables with 3 knots, 4 unordered with 5 categories, 2 ordered
# with 4, two classes; half of the variables carry a signal.
mixed <- function(n) {
  set.seed(2)
  y <- rep(0:1, length.out = n)
  num <- sapply(1:4, function(j) rnorm(n, mean = if (j <= 2) 0.8 * y else 0))
  unord <- sapply(1:4, function(j) {
    x <- sample(0:4, n, TRUE)
    if (j <= 2) ifelse(runif(n) < 0.4, (x + 2 * y) %% 5, x) else x
  })
  ord <- sapply(1:2, function(j) pmin(3, pmax(0, round(1.5 + (j == 1) * y + rnorm(n)))))
  knots <- unlist(lapply(1:4, function(j) quantile(num[, j], c(0, 1 / 3, 2 / 3), names = FALSE)))
  list(rows = cbind(y, num, unord, ord), cats = c(rep(3L, 4), rep(5L, 4), rep(4L, 2)),
       types = c(rep(-5L, 4), rep(-1L, 4), rep(1L, 2)), knots = knots, classes = 2, xvals = 5L,
       k_list = c(1L, 3L, 5L, 7L, 9L))
}

# Data frames for zelmor() and its peers, n rows and two classes: p numeric
# variables of which the first four carry a signal (their mean shifts with
# the class), the rest noise; or p factors of `levels` levels of which the
# first four carry one (the class shifts their categories).  A wider
# numeric frame starts with the columns of a narrower one.
numeric_frame <- function(p, n = 1000) {
  set.seed(3)
  y <- rep(0:1, length.out = n)
  X <- sapply(seq_len(p), function(j) rnorm(n, mean = if (j <= 4) 0.5 * y else 0))
  data.frame(y = factor(y), X)
}

factor_frame <- function(p = 40, levels = 6, n = 1000) {
  set.seed(4)
  y <- rep(0:1, length.out = n)
  X <- lapply(seq_len(p), function(j) {
    x <- sample(0:(levels - 1), n, TRUE)
    factor(if (j <= 4) ifelse(runif(n) < 0.3, (x + 2 * y) %% levels, x) else x, levels = 0:(levels - 1))
  })
  data.frame(y = factor(y), setNames(X, paste0("F", seq_len(p))))
}

# One fit of problem p: its seconds, its model size and k, and everything ord
# returned, so that fits can be compared whole.
timed_fit <- function(p, classification = 1L) {
  t <- system.time(r <- capture.output(fit <- with(p, ord_call(rows, cats, types, knots, classes, xvals, k_list,
                                                               classification))))
  stopifnot(fit$status == 0L)
  list(seconds = unname(t["elapsed"]), size = sum(fit$C), k = fit$k, fit = fit)
}

# The system's load averages over 1, 5 and 15 minutes.
load_average <- function() paste(scan("/proc/loadavg", "", n = 3, quiet = TRUE), collapse = " ")

# The mixed problem of the large-data benchmarks: n rows of `classes`
# classes and 15 variables, 8 numeric (the class shifts the mean of the
# first four) and 7 factors of 3 to 9 levels (it shifts the categories of
# the first three).
mixed_frame <- function(n, classes = 2) {
  set.seed(5)
  y <- rep(seq_len(classes) - 1L, length.out = n)
  num <- lapply(1:8, function(j) rnorm(n, mean = if (j <= 4) 0.6 * y else 0))
  fac <- lapply(1:7, function(j) {
    levels <- 2 + j
    x <- sample(0:(levels - 1), n, TRUE)
    factor(if (j <= 3) ifelse(runif(n) < 0.35, (x + y) %% levels, x) else x, levels = 0:(levels - 1))
  })
  data.frame(y = factor(y), setNames(num, paste0("X", 1:8)), setNames(fac, paste0("F", 1:7)))
}
