# Times donnwrap against class::knn on identical data: every variable is
# categorical, and its category scores (distinct real values) are what knn
# sees as the numeric value, so the two distances are the same sums.
# donnwrap is timed twice, with the tree search (its default at this size)
# and with the scan of every training row.
#
#   R_LIBS=.lib Rscript bench/predict_vs_knn.R [n] [runs] [threads ...] [--p=3,10]
#
# donnwrap is timed at each thread count given (default 1 and 4) and for
# each number of variables (--p, default 3 and 10); its decisions must be
# the same at every count and by both searches; how many agree with
# class::knn's is shown (with few variables distances tie, and knn breaks
# ties at random).
suppressPackageStartupMessages({ library(zelmor); library(class) })
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])
for (f in c("script-tools.R", "fit-problems.R"))   # option_value(), load_average()
  source(file.path(dirname(normalizePath(script)), f))

all_args <- commandArgs(trailingOnly = TRUE)
args <- grep("^--", all_args, value = TRUE, invert = TRUE)
n <- if (length(args) >= 1) as.integer(args[1]) else 20000L
runs <- if (length(args) >= 2) as.integer(args[2]) else 5L
thread_counts <- if (length(args) >= 3) as.integer(args[-(1:2)]) else c(1L, 4L)
widths <- as.integer(strsplit(option_value(all_args, "p", "3,10"), ",")[[1]])
cats <- 40L       # categories per variable: many, so that distance ties are rare
K <- 3L           # classes

# The scan alone while code runs.
on_the_scan <- function(code) {
  Sys.setenv(ZELMOR_TREE_MIN_ROWS = "2000000000")
  on.exit(Sys.unsetenv("ZELMOR_TREE_MIN_ROWS"))
  code
}
timed <- function(f) { t <- system.time(r <- f())[["elapsed"]]; list(time = t, result = r) }

cat(sprintf("n_train = n_test = %d, %d runs each, %d cores, load average %s\n", n, runs,
            parallel::detectCores(), load_average()))
for (p in widths) {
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
  for (k in c(1L, 5L)) {
    theirs <- as.integer(as.character(knn_run(k)))
    first <- NULL
    for (threads in thread_counts) {
      zelmor_threads(threads)
      ours <- donn(k)$decided
      if (is.null(first)) first <- ours
      if (!identical(ours, first) || !identical(on_the_scan(donn(k)$decided), first))
        stop("decisions differ between thread counts or searches")
    }
    # In turns: each run times class::knn once and donnwrap by both searches
    # on every thread count, so that a change of the machine's load or
    # clock falls on every program alike.  The check pass before them warms
    # everything up.
    tc <- numeric(runs)
    tree <- scan <- matrix(NA_real_, runs, length(thread_counts))
    for (r in seq_len(runs)) {
      tc[r] <- timed(function() knn_run(k))$time
      for (i in seq_along(thread_counts)) {
        zelmor_threads(thread_counts[i])
        tree[r, i] <- timed(function() donn(k))$time
        scan[r, i] <- on_the_scan(timed(function() donn(k))$time)
      }
    }
    for (i in seq_along(thread_counts)) {
      threads <- thread_counts[i]
      cat(sprintf(paste("p = %d, k = %d, %d thread%s: donnwrap %.3f s with the tree, %.3f s by the scan;",
                        "class::knn %.3f s, ratio %.3f; predictions agree on %d of %d\n"),
                  p, k, threads, if (threads == 1) "" else "s", median(tree[, i]), median(scan[, i]), median(tc),
                  median(tree[, i]) / median(tc), sum(first == theirs), n))
    }
  }
}
# The search in several score dimensions: the same records with three score
# vectors (the first the one above), the second and third weighing 0.5 and
# 0.25, against the same search in the first dimension alone, in turns.
phi3 <- c(phi, rnorm(p * cats), rnorm(p * cats))
in_dims <- function(d, k = 5L) {
  .C("zelmor_shares_dims", as.double(t(train$records)), n, p + 1L, as.double(t(fresh$records)), n, p + 1L,
     rep(cats, p), offsets, 0L, phi3, 4L, rep(1 / K, K), K, rep(-1L, p), 0,
     error = 0, k, 1L, decided = integer(n), 0L, double(n * K), as.integer(p * cats), as.integer(d),
     c(1, 0.5, 0.25)[seq_len(d)], PACKAGE = "zelmor")
}
if (!identical(in_dims(1L)$decided, donn(5L)$decided)) stop("one dimension differs from donnwrap")
for (threads in thread_counts) {
  zelmor_threads(threads)
  td <- matrix(NA_real_, runs, 2)
  for (r in seq_len(runs)) for (d in 1:2) td[r, d] <- timed(function() in_dims(c(1L, 3L)[d]))$time
  cat(sprintf("k = 5, %d thread%s: search in 3 dimensions %.3f s, in 1 %.3f s, ratio %.2f\n", threads,
              if (threads == 1) "" else "s", median(td[, 2]), median(td[, 1]), median(td[, 2]) / median(td[, 1])))
}
cat(sprintf("load average after: %s\n", load_average()))
