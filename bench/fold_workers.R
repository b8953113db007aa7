# The folds of one fit side by side on workers against the folds in turn on
# threads: zelmor() with its defaults on a synthetic mixed problem (8
# numeric and 7 factor variables, two classes), seconds per fit, the
# settings taken in turns within each run and the median over the runs.
#
#   R CMD INSTALL -l .lib . && R_LIBS=.lib Rscript bench/fold_workers.R [options]
#
#   --n=20000,50000   training rows (default 20000)
#   --runs=N          runs of every setting (default 3)
#   --cores=8         threads and workers of the parallel settings (default 8)
suppressPackageStartupMessages(library(zelmor))
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1]))
source(file.path(dirname(script), "script-tools.R"))
args <- commandArgs(trailingOnly = TRUE)
sizes <- as.integer(strsplit(option_value(args, "n", "20000"), ",")[[1]])
runs <- as.integer(option_value(args, "runs", "3"))
cores <- as.integer(option_value(args, "cores", "8"))

mixed_frame <- function(n, seed = 1) {
  set.seed(seed)
  y <- rbinom(n, 1, 0.5)
  num <- sapply(1:8, function(j) rnorm(n, mean = if (j <= 3) 0.6 * y else 0))
  fac <- lapply(1:7, function(j) {
    shift <- if (j <= 3) 0.25 * y else 0
    factor(findInterval(runif(n) + shift, c(0.3, 0.6, 0.9)))
  })
  d <- data.frame(num, fac)
  names(d) <- c(paste0("x", 1:8), paste0("f", 1:7))
  d$y <- factor(y)
  d
}

settings <- list(
  "1 thread" = list(threads = 1L, workers = 1L),
  "threads" = list(threads = cores, workers = 1L),
  # the final fits on all rows run on the threads
  "workers" = list(threads = cores, workers = cores))
names(settings)[2:3] <- c(sprintf("%d threads", cores), sprintf("%d workers", cores))

for (n in sizes) {
  d <- mixed_frame(n)
  times <- matrix(NA_real_, runs, length(settings), dimnames = list(NULL, names(settings)))
  fits <- list()
  for (r in seq_len(runs))
    for (s in names(settings)) {
      set.seed(7)
      times[r, s] <- system.time(fits[[s]] <- zelmor(y ~ ., d, threads = settings[[s]]$threads,
                                                     workers = settings[[s]]$workers))[["elapsed"]]
    }
  same <- all(vapply(fits, function(f) identical(f$cv, fits[[1]]$cv) && identical(f$model, fits[[1]]$model), NA))
  cat(sprintf("n = %d: %s (median of %d; same fits: %s)\n", n,
              paste(sprintf("%s %.1f s", names(settings), apply(times, 2, median)), collapse = ", "), runs, same))
}
