# The ensemble's defaults chosen on the choosing splits of the accuracy
# benchmark (11 to 20, kept apart from the reported 1 to 10): for each share
# of rows a member draws, one ensemble of the largest member count per data
# set and split; its first B members are the ensemble of B members (a
# member's draws do not depend on the members after it), so one fit gives
# the test error and the out-of-bag error of every smaller count.
#
#   R CMD INSTALL -l .lib . && R_LIBS=.lib Rscript bench/ensemble_choice.R [options]
#
#   --fractions=a,b   shares of rows (default 0.4,0.5,0.632,0.75)
#   --members=a,b     member counts (default 10,25,50; the largest is fitted)
#   --folds=a,b       the members' folds (default 10, zelmor's default)
#   --data=x,y        data sets (default all)
#   --first-split=K   first split (default 11), --splits=N (default 10)
#   --results=FILE    raw results (default bench/ensemble-choice-results.csv)
suppressPackageStartupMessages(library(zelmor))
args <- commandArgs(trailingOnly = TRUE)
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])
here <- dirname(normalizePath(script))
for (f in c("script-tools.R", "accuracy-data.R")) source(file.path(here, f))

numbers <- function(name, default) as.numeric(strsplit(option_value(args, name, default), ",")[[1]])
fractions <- numbers("fractions", "0.4,0.5,0.632,0.75")
counts <- sort(as.integer(numbers("members", "10,25,50")))
fold_counts <- as.integer(numbers("folds", "10"))
first_split <- as.integer(option_value(args, "first-split", "11"))
splits <- as.integer(option_value(args, "splits", "10"))
sets <- accuracy_data_sets()
chosen <- strsplit(option_value(args, "data", paste(names(sets), collapse = ",")), ",")[[1]]
results_file <- option_value(args, "results", file.path(here, "ensemble-choice-results.csv"))
# The out-of-bag error of the first b members, from the members' rows and
# the shares they give their out-of-bag rows.
first_members <- function(fit, b) {
  fit$members <- fit$members[seq_len(b)]
  fit$oob <- zelmor:::out_of_bag(fit, lapply(fit$members, function(m) {
    out <- seq_len(fit$n)[-m$rows]
    zelmor:::member_votes(zelmor:::live_member(fit, m), fit$columns[out, , drop = FALSE], fit$classes, NULL)
  }))
  fit
}

fit_split <- function(name, s, form, frames, truth) {
  rows <- list()
  for (fraction in fractions) for (folds in fold_counts) {
    set.seed(split_seed(name, s))
    seconds <- system.time(fit <- zelmor(form, frames$train, members = max(counts), fraction = fraction,
                                         folds = folds))[["elapsed"]]
    for (b in counts) {
      part <- first_members(fit, b)
      test <- mean(as.character(predict(part, frames$test)) != truth)
      rows[[length(rows) + 1L]] <- data.frame(data = name, split = s, fraction = fraction, folds = folds, members = b,
                                              error = test, oob = part$oob$error, seconds = seconds)
    }
  }
  do.call(rbind, rows)
}
show_split <- function(done) {
  paste(sprintf("%.3g/%d/%d %.3f", done$fraction, done$folds, done$members, done$error), collapse = "  ")
}

results <- over_splits(sets, chosen, first_split, splits, results_file, fit_split, show_split)
means <- aggregate(cbind(error, oob, seconds) ~ fraction + folds + members, results, mean)
print(means[order(means$error), ], digits = 4)
