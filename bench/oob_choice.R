# The ensemble's two ways of choosing its members' size, k and dimensions,
# on the choosing splits of the accuracy benchmark (11 to 20): each member's
# own folds (choice = "members") and the members' pooled out-of-bag rows
# (choice = "oob"), from the same draws; the test error, the out-of-bag
# error and the fit's time of each.
#
#   R CMD INSTALL -l .lib . && R_LIBS=.lib Rscript bench/oob_choice.R [options]
#
#   --data=x,y        data sets (default all)
#   --first-split=K   first split (default 11), --splits=N (default 10)
#   --threads=N       the ensemble's workers (default the thread setting)
#   --results=FILE    raw results (default bench/oob-choice-results.csv)
#   --choices=a,b     the choices compared (default members,oob,oob_route)
suppressPackageStartupMessages(library(zelmor))
args <- commandArgs(trailingOnly = TRUE)
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])
here <- dirname(normalizePath(script))
for (f in c("script-tools.R", "accuracy-data.R")) source(file.path(here, f))

first_split <- as.integer(option_value(args, "first-split", "11"))
splits <- as.integer(option_value(args, "splits", "10"))
threads <- option_value(args, "threads")
if (!is.null(threads)) threads <- as.integer(threads)
sets <- accuracy_data_sets()
chosen <- strsplit(option_value(args, "data", paste(names(sets), collapse = ",")), ",")[[1]]
results_file <- option_value(args, "results", file.path(here, "oob-choice-results.csv"))
choices <- strsplit(option_value(args, "choices", "members,oob,oob_route"), ",")[[1]]

fit_split <- function(name, s, form, frames, truth) {
  do.call(rbind, lapply(choices, function(choice) {
    set.seed(split_seed(name, s))
    seconds <- system.time(fit <- zelmor(form, frames$train, members = 25, choice = choice, threads = threads,
                                         progress = FALSE))[["elapsed"]]
    data.frame(data = name, split = s, choice = choice, error = mean(as.character(predict(fit, frames$test)) != truth),
               oob = fit$oob$error, seconds = seconds)
  }))
}
show_split <- function(done) {
  paste(sprintf("%s %.3f (oob %.3f, %.1f s)", done$choice, done$error, done$oob, done$seconds), collapse = "  ")
}

results <- over_splits(sets, chosen, first_split, splits, results_file, fit_split, show_split)
print(aggregate(cbind(error, oob, seconds) ~ choice, results, mean), digits = 4)
