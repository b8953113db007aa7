# The mixed fit of fit.R on several thread counts, timed in turns within one
# process (one fit on each count, then again, `runs` times, after one fit to
# warm up), so that a change of the machine's load or clock falls on every
# count alike.  Prints the median of each count and its speed-up over the
# first count, with the load average before and after.
#
#   R_LIBS=.lib Rscript bench/fit_threads.R [n] [runs] [threads ...]     (default 4000 7 1 2 4)
suppressPackageStartupMessages(library(zelmor))

# The mixed problem and its timed fit, shared with fit.R.
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])
source(file.path(dirname(normalizePath(script)), "fit-problems.R"))

args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) >= 1) as.integer(args[1]) else 4000L
runs <- if (length(args) >= 2) as.integer(args[2]) else 7L
counts <- if (length(args) >= 3) as.integer(args[-(1:2)]) else c(1L, 2L, 4L)

p <- mixed(n)
cat(sprintf("mixed fit, n %d, %d runs on each count, %d cores, load average %s\n", n, runs,
            parallel::detectCores(), load_average()))
zelmor_threads(counts[1])
first <- timed_fit(p)
times <- matrix(NA_real_, runs, length(counts))
for (r in seq_len(runs)) {
  for (i in seq_along(counts)) {
    zelmor_threads(counts[i])
    res <- timed_fit(p)
    # the whole fit, not only its model and k: scores, counts, the replaced data
    if (!identical(res[names(res) != "seconds"], first[names(first) != "seconds"]))
      stop("the fit came out otherwise on ", counts[i], " threads")
    times[r, i] <- res[["seconds"]]
  }
}
med <- apply(times, 2, median)
for (i in seq_along(counts))
  cat(sprintf("%d thread%s: median %.3f s (%s), %.2f times as fast as on %d\n", counts[i],
              if (counts[i] == 1) "" else "s", med[i], paste(sprintf("%.2f", times[, i]), collapse = " "),
              med[1] / med[i], counts[1]))
cat(sprintf("load average after: %s\n", load_average()))
