# Variable importance: per variable, the share of fits whose model it
# entered, and the mean decrease in accuracy when its values are permuted
# among the rows a fit classifies honestly: each member's out-of-bag rows,
# or a single fit's training rows each classified by the others.

zelmor_importance <- function(object, ...) UseMethod("zelmor_importance")

zelmor_importance.zelmor_ensemble <- function(object, repeats = 1, threads = NULL, ...) {
  check_ensemble(object)
  repeats <- check_whole(repeats, "repeats", 1)
  count <- length(object$members)
  # the permutations of every member drawn from a seed of its own, drawn
  # here in member order: the same on any backend
  decrease <- run_members(count, importance_task(object, repeats), member_seeds(count), member_workers(threads))
  decrease <- do.call(rbind, decrease)
  importance_table(entered_shares(object), colMeans(decrease), apply(decrease, 2, stats::sd) / sqrt(count),
                   "each member's out-of-bag rows")
}

# The task of member b: per predictor, its accuracy on its out-of-bag rows
# less that with the predictor's values permuted among them (0 for a
# predictor outside its model, and for a member without out-of-bag rows).
importance_task <- function(object, repeats) {
  force(object); force(repeats)
  function(b, threads) {
    part <- object$members[[b]]
    decrease <- stats::setNames(numeric(length(object$predictors)), object$predictors)
    out <- seq_len(object$n)[-part$rows]
    if (length(out) == 0L) return(decrease)
    member <- live_member(object, part)
    columns <- object$columns[out, , drop = FALSE]
    truth <- as.character(object$y[out])
    accuracy <- function(columns) {
      records <- member_new_records(member, columns)
      mean(member$classes[classified(member, records, "class", threads)$decided + 1L] == truth)
    }
    base <- accuracy(columns)
    for (v in part$model) {
      permuted <- columns
      lost <- vapply(seq_len(repeats), function(r) {
        permuted[[v]] <- columns[[v]][sample.int(length(out))]
        base - accuracy(permuted)
      }, 1)
      decrease[[v]] <- mean(lost)
    }
    decrease
  }
}

zelmor_importance.zelmor <- function(object, repeats = 10, threads = NULL, ...) {
  repeats <- check_whole(repeats, "repeats", 1)
  check_fit(object)
  core <- object$core
  K <- length(object$classes)
  truth <- core$records[, 1L]
  vars <- names(object$variables)
  decrease <- stats::setNames(numeric(length(vars)), vars)
  accuracy <- function(core) {
    decided <- if (object$method == "knn") neighbours_left_out(core, K)$decided
               else classify_by_discriminant(core, core$records, K)
    mean(decided == truth)
  }
  with_zelmor_threads(threads, {
    base <- accuracy(core)
    for (j in seq_along(object$model)) {
      permuted <- core
      decrease[[object$model[j]]] <- mean(vapply(seq_len(repeats), function(r) {
        permuted$records[, 1L + j] <- core$records[sample.int(nrow(core$records)), 1L + j]
        base - accuracy(permuted)
      }, 1))
    }
  })
  importance_table(stats::setNames(as.double(vars %in% object$entered), vars), decrease, NULL,
                   if (object$method == "knn") "the training rows, each classified by the others"
                   else "the training rows")
}

importance_table <- function(entered, decrease, se, basis) {
  table <- data.frame(entered = entered, decrease = decrease, row.names = names(entered))
  if (!is.null(se)) table$se <- se
  structure(table, basis = basis, class = c("zelmor_importance", "data.frame"))
}

print.zelmor_importance <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(sprintf("Variable importance: share of fits it entered; mean decrease in accuracy when permuted among %s%s\n",
              attr(x, "basis"), if ("se" %in% names(x)) " (se: its standard error over the members)" else ""))
  shown <- as.data.frame(unclass(x), row.names = rownames(x))
  print(round(shown[order(-shown$decrease, -shown$entered), , drop = FALSE], digits))
  invisible(x)
}

# The decrease in accuracy (with one standard error either side where there
# is one) and the share of fits entered, the most important variable on top.
plot.zelmor_importance <- function(x, ...) {
  x <- x[order(x$decrease, x$entered), , drop = FALSE]
  old <- graphics::par(mfrow = c(1L, 2L))
  on.exit(graphics::par(old))
  p <- nrow(x)
  low <- if ("se" %in% names(x)) x$decrease - x$se else x$decrease
  high <- if ("se" %in% names(x)) x$decrease + x$se else x$decrease
  do.call(graphics::dotchart, with_defaults(list(x = x$decrease, labels = rownames(x), xlim = range(0, low, high),
                                                 xlab = "Mean decrease in accuracy", main = "Permuted"), ...))
  graphics::segments(low, seq_len(p), high, seq_len(p))
  graphics::abline(v = 0, lty = 2)
  do.call(graphics::dotchart, with_defaults(list(x = x$entered, labels = rownames(x), xlim = c(0, 1),
                                                 xlab = "Share of fits", main = "Entered"), ...))
  invisible(x)
}
