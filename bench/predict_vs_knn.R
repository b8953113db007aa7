# Times donnwrap against class::knn on identical data: every variable is
# categorical, and its category scores (distinct real values) are what knn
# sees as the numeric value, so the two distances are the same sums.
#
#   R_LIBS=.lib Rscript bench/predict_vs_knn.R [n] [runs] [threads ...]
#
# donnwrap is timed at each thread count given (default 1 and 4); its
# decisions must be the same at every count.
suppressPackageStartupMessages({ library(zelmor); library(class) })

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

cat(sprintf("n_train = n_test = %d, %d variables, %d runs each, %d cores\n", n, p, runs,
            parallel::detectCores()))
for (k in c(1L, 5L)) {
  c <- lapply(seq_len(runs), function(i) timed(function() knn_run(k)))
  tc <- median(sapply(c, `[[`, "time"))
  theirs <- as.integer(as.character(c[[1]]$result))
  first <- NULL
  for (threads in thread_counts) {
    zelmor_threads(threads)
    d <- lapply(seq_len(runs), function(i) timed(function() donn(k)))
    td <- median(sapply(d, `[[`, "time"))
    ours <- d[[1]]$result$decided
    if (is.null(first)) first <- ours
    if (!identical(ours, first)) stop("decisions differ between thread counts")
    cat(sprintf("k = %d, %d thread%s: donnwrap %.3f s, class::knn %.3f s, ratio %.3f; predictions agree on %d of %d\n",
                k, threads, if (threads == 1) "" else "s", td, tc, td / tc, sum(ours == theirs), n))
    if (k == 1L && !identical(ours, theirs)) stop("k = 1 predictions differ")
  }
}
