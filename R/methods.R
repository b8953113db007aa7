# print, summary, scores, formula, nobs.

method_title <- function(x) {
  if (x$method == "knn") "Nearest-neighbour classifier" else "Discriminant classifier"
}

names_or_none <- function(x) if (length(x) == 0L) "(none)" else paste(x, collapse = ", ")

# "1 variable", "2 variables".
count_of <- function(n, what) sprintf("%d %s%s", n, what, if (n == 1L) "" else "s")

# What the confusion matrix of a fit (or of its summary) counts.
confusion_basis <- function(x) {
  if (!is.null(x$test)) sprintf("%d test rows", x$test$n)
  else if (x$method == "knn") "each training row classified by the others"
  else "the training rows"
}

# When no fold's selection added a variable, cross-validation compared no
# model size: the model is the empty one, and its error is that of the
# final classification.
empty_model_line <- function(x, digits) {
  sprintf("No variable entered the model; the model without variables has error %s (%s)\n",
          format(error_rate(x$confusion), digits = digits), confusion_basis(x))
}

# The candidate fits (routes, knot counts) with their cross-validated errors
# and which one was kept; nothing for a fit of a single candidate.
choice_lines <- function(choice, digits) {
  if (is.null(choice) || nrow(choice) < 2L) return(character())
  label <- choice$method
  if (length(unique(choice$knots)) > 1L)
    label <- sprintf("%s, %d knot%s", label, choice$knots, ifelse(choice$knots == 1L, "", "s"))
  error <- ifelse(is.na(choice$cv_error), "no variable entered", format(choice$cv_error, digits = digits))
  note <- ifelse(choice$kept, "kept", ifelse(choice$sound, "", "passed over: its discriminant scaling broke down"))
  c("Candidates fitted on the same folds (cross-validated error):",
    trimws(sprintf("  %s  %s  %s", formatC(label, width = -max(nchar(label))), format(error), note), "right"))
}

print.zelmor <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  check_fit(x, "x")
  cat("\nCall:\n", paste(deparse(x$call), sep = "\n", collapse = "\n"), "\n\n", sep = "")
  cat(sprintf("%s: %d classes, %s, %s\n", method_title(x), length(x$classes), count_of(x$n, "training row"),
              count_of(length(x$variables), "variable")))
  cat("Variables in order of entry: ", names_or_none(x$entered), "\n", sep = "")
  if (is.na(x$cv_error)) cat(empty_model_line(x, digits))
  else if (x$stopped_early) cat(stopped_early_note(x))
  if (x$method == "knn") cat(sprintf("Neighbours: k = %d%s\n", x$k, dims_note(x)))
  if (!is.na(x$cv_error))
    cat(sprintf("Cross-validated error: %s (%s, %s)\n", format(x$cv_error, digits = digits),
                count_of(x$folds, "fold"), count_of(x$size, "variable")))
  cat(choice_lines(x$choice, digits), sep = "\n")
  if (!is.null(x$test))
    cat(sprintf("Test error: %s (%s)\n", format(x$test$error, digits = digits), count_of(x$test$n, "row")))
  cat("\n")
  invisible(x)
}

summary.zelmor <- function(object, ...) {
  check_fit(object)
  v <- object$variables
  entry <- match(names(v), object$entered)
  table <- data.frame(
    kind = vapply(v, function(u) u$kind, ""),
    size = vapply(v, category_count, 1L),
    entered = entry,
    substitute = vapply(v, function(u) format(u$substitute), ""),
    row.names = names(v), stringsAsFactors = FALSE)
  names(table)[2L] <- "categories/knots"
  structure(list(
    call = object$call, method = object$method, title = method_title(object), classes = object$classes,
    n = object$n, dropped = object$dropped, variables = table, entered = object$entered,
    marked = object$marked, stopped_early = object$stopped_early, size = object$size, k = object$k,
    folds = object$folds, cv = object$cv, cv_dims = object$cv_dims, dims = object$dims,
    cv_error = object$cv_error, confusion = object$confusion,
    test = object$test, prior = object$prior, priors = object$priors, settings = object$settings,
    choice = object$choice),
    class = "summary.zelmor")
}

print.summary.zelmor <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("\nCall:\n", paste(deparse(x$call), sep = "\n", collapse = "\n"), "\n\n", sep = "")
  cat(sprintf("%s: %d classes (%s), %d training rows", x$title, length(x$classes),
              paste(x$classes, collapse = ", "), x$n))
  if (x$dropped > 0L) cat(sprintf(", %d dropped for a missing response", x$dropped))
  cat("\n\nVariables (entered: order of entry; substitute: what replaces a missing value):\n")
  print(x$variables, right = FALSE)
  if (is.na(x$cv_error)) {
    cat("\n", empty_model_line(x, digits), sep = "")
  } else {
    if (x$stopped_early) cat("\n", stopped_early_note(x), sep = "")
    cat(sprintf("\nCross-validated error by model size%s (%s):\n", if (x$method == "knn") " and k" else "",
                count_of(x$folds, "fold")))
    print(round(x$cv, digits))
    if (!is.null(x$cv_dims)) {
      cat(sprintf("\nCross-validated error by model size and score dimensions (k = %d):\n", x$k))
      print(round(x$cv_dims, digits))
    }
    chosen <- if (x$method == "knn") sprintf("%s, k = %d%s", count_of(x$size, "variable"), x$k, dims_note(x))
              else count_of(x$size, "variable")
    rule <- if (identical(x$settings$rule, "1se")) ", the smallest size within one standard error of the least" else ""
    cat(sprintf("Chosen: %s, error %s%s\n", chosen, format(x$cv_error, digits = digits), rule))
  }
  if (length(lines <- choice_lines(x$choice, digits))) cat("\n", lines, sep = c("", rep("\n", length(lines))))
  cat(sprintf("\nConfusion matrix of the final classification (%s):\n", confusion_basis(x)))
  print(x$confusion)
  cat(sprintf("Error rate: %s\n", format(error_rate(x$confusion), digits = digits)))
  cat(sprintf("\nPriors (%s)%s:\n", x$prior,
              if (x$method != "knn") "" else if (x$prior %in% c("frequencies", "none")) ", a plain vote"
              else ", each neighbour's vote weighed by its class's prior over its training share"))
  print(round(x$priors, digits))
  cat("\n")
  invisible(x)
}

# The score dimensions of a neighbour fit that uses several, for its lines.
dims_note <- function(x) if (isTRUE(x$dims > 1L)) sprintf(", %d score dimensions", x$dims) else ""

# The scores of the model's variables: by category, or by knot of a numeric
# variable (named by the knot, on the data's scale); a column per dimension
# when a neighbour fit uses several.  A knot's score weighs the variable's
# excess over the knot in the data's units: the core's weighs it in units of
# the variable's scale.
scores <- function(object, ...) UseMethod("scores")

scores.zelmor <- function(object, ...) {
  check_fit(object)
  core <- object$core
  model <- object$variables[object$model]
  labels <- function(v) if (v$type == type_numeric) format(v$knots) else v$levels
  per_unit <- function(v) if (v$type == type_numeric) 1 / v$scale else 1
  if (object$method == "knn" && NCOL(core$scores) > 1L) {
    out <- lapply(seq_along(model), function(j) {
      s <- core$scores[core$offsets[j] + seq_len(core$counts[j]), , drop = FALSE] * per_unit(model[[j]])
      dimnames(s) <- list(labels(model[[j]]), sprintf("dim%d", seq_len(ncol(s))))
      s
    })
  } else if (object$method == "knn") {
    out <- lapply(seq_along(model), function(j) {
      v <- model[[j]]
      stats::setNames(core$scores[core$offsets[j] + seq_len(core$counts[j])] * per_unit(v), labels(v))
    })
  } else {
    phi <- discriminant_scores(core)
    out <- lapply(seq_along(model), function(j) {
      s <- phi[core$offsets[j] + seq_len(core$counts[j]), , drop = FALSE] * per_unit(model[[j]])
      rownames(s) <- labels(model[[j]])
      s
    })
  }
  names(out) <- names(model)
  out
}

# The discriminant scores of every category column in the dimensions the
# classifier uses: one column per dimension.
discriminant_scores <- function(core) {
  K <- length(core$eigenvalues)
  phi <- core$w_inv_m %*% t(core$eigenvectors)
  first <- max(0L, K - nrow(phi))
  used <- first + seq_len(core$dims)
  phi <- phi[, used, drop = FALSE]
  colnames(phi) <- sprintf("dim%d", used)   # none when no dimension is used
  phi
}

formula.zelmor <- function(x, ...) formula(check_fit(x, "x")$terms)

nobs.zelmor <- function(object, ...) check_fit(object)$n

# The final fit on all rows may stop below the size the folds chose; the model
# is then what entered.
stopped_early_note <- function(x) {
  sprintf("The final fit on all rows stopped after %d of the %d variables cross-validation chose\n",
          length(x$entered), x$size)
}
