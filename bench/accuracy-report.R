# Tables and plot of the accuracy benchmark, made from its raw results (one
# row per data set, split and method).

# Mean and sd of the test error over the splits, mean seconds per fit, and the
# number of fits that failed, per data set and method.
summarise_accuracy <- function(results) {
  for (column in c("logloss", "brier")) if (is.null(results[[column]])) results[[column]] <- NA_real_
  groups <- split(results, list(results$data, results$method), drop = TRUE)
  # the mean of the splits that have a figure (NA when none has)
  mean_of <- function(x) if (all(is.na(x))) NA_real_ else mean(x, na.rm = TRUE)
  rows <- lapply(groups, function(g) {
    data.frame(data = g$data[1], method = g$method[1], splits = nrow(g),
               failed = sum(is.na(g$error)), error = mean(g$error, na.rm = TRUE),
               sd = sd(g$error, na.rm = TRUE), logloss = mean_of(g$logloss), brier = mean_of(g$brier),
               seconds = mean(g$seconds))
  })
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  out
}

# data set x method matrix of one summary column.
accuracy_matrix <- function(summary, column, data_order, methods) {
  m <- matrix(NA_real_, length(data_order), length(methods), dimnames = list(data_order, methods))
  for (i in seq_len(nrow(summary))) {
    r <- summary[i, ]
    if (r$data %in% data_order && r$method %in% methods) m[r$data, r$method] <- r[[column]]
  }
  m
}

# Test error in percent per data set (the lowest of a row in bold), the mean
# over the data sets, and, when both are there, zelmor's largest excess over
# class::knn. A method whose fits failed shows the count after its figure.
accuracy_error_table <- function(summary, info, methods) {
  err <- 100 * accuracy_matrix(summary, "error", info$data, methods)
  failed <- accuracy_matrix(summary, "failed", info$data, methods)
  cell <- function(v, best, f) {
    if (is.na(v)) return("–")
    s <- sprintf("%.1f", v)
    if (!is.na(best) && round(v, 1) == round(best, 1)) s <- paste0("**", s, "**")
    if (!is.na(f) && f > 0) s <- paste0(s, " (", f, " failed)")
    s
  }
  lines <- c(markdown_row(c("data", "kind", "n", "classes", "NA", methods)),
             markdown_row(rep("---", 5 + length(methods))))
  for (i in seq_len(nrow(info))) {
    best <- suppressWarnings(min(err[i, ], na.rm = TRUE))
    lines <- c(lines, markdown_row(c(info$data[i], info$kind[i], info$n[i], info$classes[i],
                                     info$missing[i],
                                     mapply(cell, err[i, ], best, failed[i, ]))))
  }
  means <- colMeans(err)
  lines <- c(lines, markdown_row(c("**mean**", "", "", "", "",
                                   mapply(cell, means, min(means, na.rm = TRUE), NA))))
  lines
}

# Log loss / Brier score per data set (the lowest log loss of a row in
# bold), and the means over the data sets.
accuracy_probability_table <- function(summary, info, methods) {
  loss <- accuracy_matrix(summary, "logloss", info$data, methods)
  brier <- accuracy_matrix(summary, "brier", info$data, methods)
  cells <- function(l, b) {
    best <- suppressWarnings(min(round(l, 3), na.rm = TRUE))
    mapply(function(l, b) {
      if (is.na(l)) return("–")
      s <- sprintf("%.3f / %.3f", l, b)
      if (round(l, 3) == best) s <- paste0("**", s, "**")
      s
    }, l, b)
  }
  lines <- c(markdown_row(c("data", "classes", methods)), markdown_row(rep("---", 2 + length(methods))))
  for (i in seq_len(nrow(info)))
    lines <- c(lines, markdown_row(c(info$data[i], info$classes[i], cells(loss[i, ], brier[i, ]))))
  c(lines, markdown_row(c("**mean**", "", cells(colMeans(loss), colMeans(brier)))))
}

accuracy_seconds_table <- function(summary, info, methods) {
  secs <- accuracy_matrix(summary, "seconds", info$data, methods)
  lines <- c(markdown_row(c("data", methods)), markdown_row(rep("---", 1 + length(methods))))
  for (i in seq_len(nrow(info)))
    lines <- c(lines, markdown_row(c(info$data[i], sprintf("%.3f", secs[i, ]))))
  lines
}

# zelmor's figures against the target: mean error at or below the best
# peer's mean, and never more than 2 points worse than class::knn on a set.
accuracy_verdict <- function(summary, info, ours = "zelmor", peers = c("knn", "lda", "rpart")) {
  err <- 100 * accuracy_matrix(summary, "error", info$data, c(ours, peers))
  if (anyNA(err[, ours])) return(sprintf("%s has no complete results yet.", ours))
  means <- colMeans(err, na.rm = TRUE)
  best_peer <- names(which.min(means[peers]))
  excess <- err[, ours] - err[, "knn"]
  c(sprintf("Mean test error: %s %.2f %%, best peer %s %.2f %%.", ours, means[ours], best_peer,
            means[best_peer]),
    sprintf("Largest excess over class::knn: %+.1f points (%s).", max(excess),
            names(which.max(excess))))
}

# The ensemble against randomForest and the single fit, and its out-of-bag
# error (the note of each of its results) beside its test error.
ensemble_verdict <- function(results, summary, info) {
  methods <- c("ensemble", "forest", "zelmor")
  if (!all(methods %in% summary$method)) return(character())
  err <- 100 * accuracy_matrix(summary, "error", info$data, methods)
  means <- colMeans(err)
  runs <- results[results$method == "ensemble" & grepl("^oob ", results$note), ]
  gap <- tapply(100 * (as.numeric(sub("^oob ", "", runs$note)) - runs$error), runs$data, mean)
  c(sprintf("Ensemble: mean test error %.2f %%, randomForest %.2f %%, the single fit %.2f %%.",
            means[["ensemble"]], means[["forest"]], means[["zelmor"]]),
    sprintf(paste("Ensemble: out-of-bag error less test error, mean over the data sets %+.2f points",
                  "(mean size %.2f; per set %+.1f to %+.1f)."), mean(gap), mean(abs(gap)), min(gap), max(gap)))
}

# Mean test error per data set, one symbol per method, with a bar over one sd
# of the splits either side.
plot_accuracy <- function(summary, info, methods, file) {
  err <- 100 * accuracy_matrix(summary, "error", info$data, methods)
  sds <- 100 * accuracy_matrix(summary, "sd", info$data, methods)
  png(file, width = 900, height = 110 + 38 * nrow(info), res = 110)
  on.exit(dev.off())
  par(mar = c(4, 7, 2.5, 1))
  n <- nrow(info)
  offset <- seq(-0.25, 0.25, length.out = length(methods))
  palette <- c(zelmor = "black", ensemble = "#E69F00", forest = "#56B4E9", knn = "#D55E00", lda = "#0072B2",
               rpart = "#009E73")
  marks <- c(zelmor = 19, ensemble = 8, forest = 4, knn = 17, lda = 15, rpart = 18)
  colours <- ifelse(methods %in% names(palette), palette[methods], "#CC79A7")
  symbols <- ifelse(methods %in% names(marks), marks[methods], 1)
  plot(NA, xlim = c(0, max(err + sds, na.rm = TRUE) * 1.02), ylim = c(0.5, n + 0.5), yaxt = "n",
       xlab = "test error (%), mean of the splits +/- 1 sd", ylab = "")
  axis(2, at = n:1, labels = info$data, las = 1)
  abline(h = seq_len(n), col = "grey90")
  for (j in seq_along(methods)) {
    y <- n:1 + offset[j]
    segments(err[, j] - sds[, j], y, err[, j] + sds[, j], y, col = colours[j])
    points(err[, j], y, pch = symbols[j], col = colours[j])
  }
  legend("top", inset = c(0, -0.07), legend = methods, pch = symbols, col = colours, horiz = TRUE,
         bty = "n", xpd = TRUE, cex = 0.9)
}
