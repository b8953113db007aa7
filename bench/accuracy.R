# Test error of zelmor, its ensemble, and of randomForest, class::knn,
# MASS::lda and rpart on public data sets that ship with R, over stratified 2/3 : 1/3 splits that every method
# shares; seconds per fit (fit and prediction).
#
#   R CMD INSTALL -l .lib . && R_LIBS=.lib Rscript bench/accuracy.R [options]
#
#   --splits=N        splits per data set (default 10)
#   --first-split=K   number of the first split (default 1); the choosing
#                     splits (11 to 20) are kept apart from the reported ones
#   --results=FILE    raw results file (default bench/accuracy-results.csv);
#                     with another file the README and the plot are left alone
#   --methods=a,b     methods to run (default all); their rows replace the
#                     earlier ones in the results file, the others are kept
#   --data=x,y        data sets to run (default all)
#   --report          only write the tables and the plot from the results file
#
# Raw results go to bench/accuracy-results.csv; the tables to bench/README.md
# (between its accuracy markers) and the plot to bench/accuracy.png.
suppressPackageStartupMessages({ library(MASS); library(rpart); library(class); library(randomForest) })

args <- commandArgs(trailingOnly = TRUE)
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])
here <- dirname(normalizePath(script))
for (f in c("script-tools.R", "accuracy-data.R", "accuracy-methods.R", "accuracy-report.R")) source(file.path(here, f))

splits <- as.integer(option_value(args, "splits", "10"))
first_split <- as.integer(option_value(args, "first-split", "1"))
sets <- accuracy_data_sets()
chosen_sets <- strsplit(option_value(args, "data", paste(names(sets), collapse = ",")), ",")[[1]]
chosen_methods <- strsplit(option_value(args, "methods", paste(names(accuracy_methods), collapse = ",")), ",")[[1]]
unknown <- setdiff(c(chosen_sets, chosen_methods), c(names(sets), names(accuracy_methods)))
if (length(unknown)) stop("unknown data set or method: ", paste(unknown, collapse = ", "))
default_results <- file.path(here, "accuracy-results.csv")
results_file <- option_value(args, "results", default_results)

run_one <- function(set, method, frames, truth, classes, seed) {
  set.seed(seed)
  started <- proc.time()[["elapsed"]]
  predicted <- tryCatch(method$fitter(frames$train, frames$test, set$response, method$options),
                        error = function(e) e)
  seconds <- proc.time()[["elapsed"]] - started
  if (inherits(predicted, "error"))
    return(list(error = NA_real_, logloss = NA_real_, brier = NA_real_, seconds = seconds,
                note = conditionMessage(predicted)))
  scores <- probability_scores(attr(predicted, "prob"), truth, classes)
  list(error = mean(as.character(predicted) != truth), logloss = scores[["logloss"]], brier = scores[["brier"]],
       seconds = seconds, note = attr(predicted, "note") %||% "")
}

run_benchmark <- function() {
  rows <- list()
  for (name in chosen_sets) {
    set <- sets[[name]]
    y <- set$data[[set$response]]
    for (s in first_split - 1L + seq_len(splits)) {
      split <- stratified_split(y, split_seed(name, s))
      frames <- split_frames(set, split)
      truth <- as.character(y[split$test])
      for (m in chosen_methods) {
        r <- run_one(set, accuracy_methods[[m]], frames, truth, levels(y), split_seed(name, s))
        rows[[length(rows) + 1]] <- data.frame(data = name, split = s, method = m, error = r$error,
                                               logloss = r$logloss, brier = r$brier, seconds = r$seconds,
                                               note = r$note)
      }
    }
    done <- do.call(rbind, rows)
    done <- done[done$data == name, ]
    cat(sprintf("%-11s %s\n", name, paste(sprintf("%s %.3f", chosen_methods,
        tapply(done$error, done$method, mean, na.rm = TRUE)[chosen_methods]), collapse = "  ")))
    notes <- table(done$note[done$note != ""])
    if (length(notes)) cat(sprintf("            %d x %s\n", notes, names(notes)), sep = "")
  }
  do.call(rbind, rows)
}

if (!("--report" %in% args)) {
  fresh <- run_benchmark()
  if (file.exists(results_file)) {
    old <- read.csv(results_file, stringsAsFactors = FALSE, na.strings = "NA")
    old$note[is.na(old$note)] <- ""
    for (column in setdiff(names(fresh), names(old))) old[[column]] <- NA_real_
    old <- old[!(old$method %in% chosen_methods & old$data %in% chosen_sets), ]
    fresh <- rbind(old, fresh)
  }
  fresh <- fresh[order(match(fresh$data, names(sets)), fresh$split,
                       match(fresh$method, names(accuracy_methods))), ]
  write.csv(fresh, results_file, row.names = FALSE)
}

results <- read.csv(results_file, stringsAsFactors = FALSE)
info <- do.call(rbind, lapply(sets, describe_data_set))
info <- info[info$data %in% results$data, ]
summary <- summarise_accuracy(results)
shown <- intersect(names(accuracy_methods), unique(results$method))
main <- intersect(c("zelmor", "ensemble", "forest", "knn", "lda", "rpart"), shown)

errors <- accuracy_error_table(summary, info, main)
scored <- intersect(c("zelmor", "z.knn3", "z.disc3", "ensemble", "forest", "lda", "rpart"), shown)
probabilities <- accuracy_probability_table(summary, info, scored)
seconds <- accuracy_seconds_table(summary, info, shown)
variants <- setdiff(shown, c("ensemble", "forest", "knn", "lda", "rpart"))
variant_errors <- if (length(variants) > 1) accuracy_error_table(summary, info, variants)
verdict <- c(accuracy_verdict(summary, info), ensemble_verdict(results, summary, info))
cat("", errors, "", verdict, "", probabilities, "", sep = "\n")
if (normalizePath(results_file, mustWork = FALSE) != normalizePath(default_results, mustWork = FALSE)) {
  if (length(variant_errors)) cat("", variant_errors, "", sep = "\n")
  quit(save = "no")
}

splits_done <- max(results$split)
replace_between_markers(file.path(here, "README.md"), "accuracy table", c(
  "", sprintf("Test error in percent, mean of %d splits per data set (lowest of a row in bold):",
              splits_done), "", errors, "", verdict, "",
  if (length(variant_errors)) c("The zelmor variants behind its defaults (test error in percent):",
                                "", variant_errors, ""),
  "Class probabilities of the test rows: log loss / Brier score, mean of the splits (lowest of a row in bold;",
  "log loss with each probability held to at least 1e-15). `class::knn` gives no probabilities of every class.",
  "", probabilities, "",
  "Seconds per fit (fit and prediction of one split, mean of the splits):", "", seconds, ""))
plot_accuracy(summary, info, main, file.path(here, "accuracy.png"))
