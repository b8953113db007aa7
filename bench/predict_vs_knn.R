# Times donnwrap against class::knn on identical data: every variable is
# categorical, and its category scores (distinct real values) are what knn
# sees as the numeric value, so the two distances are the same sums.
#
#   R_LIBS=.lib Rscript bench/predict_vs_knn.R [n] [runs] [threads ...]
#
# donnwrap is timed at each thread count given (default 1 and 4); its
# decisions must be the same at every count, and those for k = 1 the same
# as class::knn's.
suppressPackageStartupMessages({ library(zelmor); library(class) })
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])
source(file.path(dirname(normalizePath(script)), "fit-problems.R"))   # load_average()

args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) >= 1) as.integer(args[1]) else 20000L
runs <- if (length(args) >= 2) as.integer(args[2]) else 5L
thread_counts <- if (length(args) >= 3) as.integer(args[-(1:2)]) else c(1L, 4L)
p <- 10L          # variables
cats <- 40L       # categories per variable: many, so that distance ties are rare
K <- 3L           # classes

set.seed(20261222)
phi <- rnorm(p * cats)
offsets <- as.integer((0:(p - 1)) * cats)

make_records <- function(n) {
  cl <- sample(0:(K - 1), n, replace = TRUE)
  codes <- sapply(seq_len(p), function(v) (sample.int(cats, n, replace = TRUE) - 1L + cl * 3L) %% cats)
  list(records = cbind(cl, codes),
       scores = sapply(seq_len(p), function(v) phi[offsets[v] + codes[, v] + 1L]))
}
train <- make_records(n)
fresh <- make_records(n)

donn <- function(k) {
  .C("donnwrap", as.double(t(train$records)), n, p + 1L, as.double(t(fresh$records)), n, p + 1L,
     rep(cats, p), offsets, 0L, phi, 4L, rep(1 / K, K), K, rep(-1L, p), 0,
     error = 0, as.integer(k), 1L, decided = integer(n), 0L, PACKAGE = "zelmor")
}
knn_run <- function(k) knn(train$scores, fresh$scores, factor(train$records[, 1]), k = k)

timed <- function(f) { t <- system.time(r <- f())[["elapsed"]]; list(time = t, result = r) }

# In turns: each run times class::knn once and donnwrap once on every
# thread count, so that a change of the machine's load or clock falls on
# every program alike.  Every run is timed: the check pass before them,
# which compares the decisions, warms both up.
cat(sprintf("n_train = n_test = %d, %d variables, %d runs each, %d cores, load average %s\n", n, p, runs,
            parallel::detectCores(), load_average()))
for (k in c(1L, 5L)) {
  theirs <- as.integer(as.character(knn_run(k)))
  first <- NULL
  for (threads in thread_counts) {
    zelmor_threads(threads)
    ours <- donn(k)$decided
    if (is.null(first)) first <- ours
    if (!identical(ours, first)) stop("decisions differ between thread counts")
  }
  if (k == 1L && !identical(first, theirs)) stop("k = 1 predictions differ")
  tc <- numeric(runs)
  td <- matrix(NA_real_, runs, length(thread_counts))
  for (r in seq_len(runs)) {
    tc[r] <- timed(function() knn_run(k))$time
    for (i in seq_along(thread_counts)) {
      zelmor_threads(thread_counts[i])
      td[r, i] <- timed(function() donn(k))$time
    }
  }
  for (i in seq_along(thread_counts)) {
    threads <- thread_counts[i]
    cat(sprintf("k = %d, %d thread%s: donnwrap %.3f s, class::knn %.3f s, ratio %.3f; predictions agree on %d of %d\n",
                k, threads, if (threads == 1) "" else "s", median(td[, i]), median(tc), median(td[, i]) / median(tc),
                sum(first == theirs), n))
  }
}
cat(sprintf("load average after: %s\n", load_average()))
