# The default k grid against the number of rows: test error and fit time of
# zelmor() with its defaults but for k, on a synthetic mixed problem (8
# numeric and 7 factor variables, two classes that overlap), for grids that
# reach further as the rows grow.  A grid rule "d" takes the odd k of
# 1, 3, 5, 7, 9, 15, 21, 31, 51, 71, 101, ... up to sqrt(rows of a fold's
# training part) / d, and at least to 9.
#
#   R CMD INSTALL -l .lib . && R_LIBS=.lib Rscript bench/k_grid.R [options]
#
#   --n=20000,50000   training rows (default 20000,50000); 20000 test rows
#   --seeds=2         problems per size (default 2)
#   --rules=0,4,2     grid rules: 0 the former fixed grid 1 .. 9, else d (default 0,4,2,1)
suppressPackageStartupMessages(library(zelmor))
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1]))
source(file.path(dirname(script), "script-tools.R"))
`%||%` <- function(a, b) if (is.null(a)) b else a
args <- commandArgs(trailingOnly = TRUE)
sizes <- as.integer(strsplit(option_value(args, "n", "20000,50000"), ",")[[1]])
seeds <- seq_len(as.integer(option_value(args, "seeds", "2")))
rules <- as.numeric(strsplit(option_value(args, "rules", "0,4,2,1"), ",")[[1]])

mixed_frame <- function(n, seed) {
  set.seed(seed)
  y <- rbinom(n, 1, 0.5)
  num <- sapply(1:8, function(j) rnorm(n, mean = if (j <= 3) 0.5 * y else 0))
  fac <- lapply(1:7, function(j) factor(findInterval(runif(n) + if (j <= 3) 0.2 * y else 0, c(0.3, 0.6, 0.9))))
  d <- data.frame(num, fac)
  names(d) <- c(paste0("x", 1:8), paste0("f", 1:7))
  d$y <- factor(y)
  d
}

grid_of <- function(rule, n) {
  if (rule == 0) return(c(1, 3, 5, 7, 9))
  zelmor:::k_grid(n, rule)
}

rows <- list()
for (n in sizes) for (s in seeds) {
  d <- mixed_frame(n + 20000L, 1000L * s + n %% 997L)
  train <- d[seq_len(n), ]
  test <- d[n + seq_len(20000L), ]
  for (rule in rules) {
    k <- grid_of(rule, n - n %/% 10L)
    set.seed(s)
    took <- system.time(fit <- zelmor(y ~ ., train, k = k))[["elapsed"]]
    error <- mean(predict(fit, test) != test$y)
    rows[[length(rows) + 1L]] <- data.frame(n = n, seed = s, rule = rule, largest_k = max(k), k = fit$k %||% NA,
                                            method = fit$method, error = error, seconds = took)
    cat(sprintf("n %6d seed %d rule %g: largest k %3d, chosen k %s (%s), test error %.4f, %.1f s\n", n, s, rule,
                max(k), format(fit$k %||% NA), fit$method, error, took))
  }
}
all <- do.call(rbind, rows)
print(aggregate(cbind(error, seconds) ~ n + rule, all, mean))
