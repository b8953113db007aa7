# Time and peak memory of a fit through ord.
#
#   R_LIBS=.lib Rscript bench/fit.R categorical          # (a) 30 x 10 categories, n = 2000, 10 folds
#   R_LIBS=.lib Rscript bench/fit.R mixed [n] [runs]      # (b) 4 numeric, 4 unordered, 2 ordered
#
# Run each case in a fresh process: the peak resident size read from
# /proc/self/status is the process's own.
suppressPackageStartupMessages(library(zelmor))

script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])
source(file.path(dirname(normalizePath(script)), "fit-problems.R"))

args <- commandArgs(trailingOnly = TRUE)
case <- if (length(args) >= 1) args[1] else "categorical"
if (case == "categorical") {
  res <- timed_fit(categorical())
  cat(sprintf("categorical: n 2000, 30 variables, 10 folds: %.2f s, model size %d, k %d, peak RSS %.0f MB\n",
              res$seconds, as.integer(res$size), as.integer(res$k), peak_mb()))
} else {
  n <- if (length(args) >= 2) as.integer(args[2]) else 4000L
  runs <- if (length(args) >= 3) as.integer(args[3]) else 3L
  p <- mixed(n)
  times <- replicate(runs, timed_fit(p)$seconds)
  cat(sprintf("mixed: n %d, 10 variables, 5 folds, 5 k: median %.2f s of %d runs (%s), peak RSS %.0f MB\n",
              n, median(times), runs, paste(sprintf("%.2f", times), collapse = " "), peak_mb()))
}
