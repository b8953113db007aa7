# zelmor(..., members = B): B fits, each on a subsample of the training rows
# drawn without replacement and stratified by class, their class shares
# averaged.  A single fit changes with the resample (which variables enter,
# with how many knots, by which route); the average does not.  Each member
# keeps the rows it drew, its model and its scores; the training records are
# kept once, by the ensemble.  A row that a member did not draw is classified
# by it out of bag.

# The share of each class's rows a member draws: chosen on the choosing
# splits of bench/accuracy.R (bench/ensemble_choice.R).
ensemble_fraction <- 0.5

# The arguments of zelmor.default that the call gave, evaluated: every
# member gets them.  The ensemble itself takes the rest.
member_arguments <- function(call, env) {
  given <- setdiff(names(call)[-1L], c("", "x", "y", "members", "fraction", "choice", "threads", "workers", "progress",
                                       "test", "test_y"))
  mget(given, envir = env)
}

check_fraction <- function(fraction) {
  if (is.null(fraction)) return(ensemble_fraction)
  ok <- is.numeric(fraction) && length(fraction) == 1L && is.finite(fraction) && fraction > 0 && fraction < 1
  if (!ok) arg_error("fraction", "a number above 0 and below 1", fraction)
  as.double(fraction)
}

# A member's rows: of each class, round(fraction * its rows) (at least one),
# drawn without replacement; in the order of the training rows.
draw_subsample <- function(by_class, fraction) {
  drawn <- lapply(by_class, function(rows) rows[sample.int(length(rows), max(1L, round(fraction * length(rows))))])
  sort(unlist(drawn, use.names = FALSE))
}

# How the members' size, k and dimensions are chosen: from the members'
# out-of-bag rows, once for all or for the members that kept each route and
# knot count (oob_choice.R), or by each member's own folds.
ensemble_choice <- "members"

check_member_choice <- function(choice) {
  if (is.null(choice)) return(ensemble_choice)
  check_choice(choice[1L], "choice", c("oob", "oob_route", "members"))
}

fit_ensemble <- function(call, train, held, members, fraction, arguments, threads, progress, choice = NULL) {
  fraction <- check_fraction(fraction)
  choice <- check_member_choice(choice)
  n <- length(train$y)
  classes <- levels(train$y)
  # every draw before any member starts, member after member: a member's
  # rows and seed do not depend on how many members follow it
  by_class <- split(seq_len(n), train$y)
  draws <- vector("list", members)
  seeds <- integer(members)
  for (b in seq_len(members)) {
    draws[[b]] <- draw_subsample(by_class, fraction)
    seeds[b] <- member_seeds(1L)
  }
  workers <- member_workers(threads)
  chosen <- NULL
  fitted <- with_progress(progress, sprintf("zelmor: %d members, %d rows, %s", members, n,
                                            count_of(ncol(train$columns), "variable")), {
    if (choice != "members") {
      blocks <- held_out_blocks(draws, n)
      stage <- run_members(members, held_out_task(train$columns, train$y, draws, blocks, arguments), seeds, workers)
      rule <- if (is.null(arguments$rule)) "min" else arguments$rule[1L]
      choose <- if (choice == "oob") oob_choice else oob_route_choice
      chosen <- choose(stage, rule)
      repeat {
        fitted <- run_members(members, chosen_task(train$columns, train$y, draws, arguments, stage, chosen),
                              seeds, workers)
        # a discriminant scaling that broke down in a member passes its candidate over
        sound <- vapply(fitted, `[[`, NA, "sound")
        if (all(sound)) break
        again <- choice_passing_over(choose, chosen, sound, stage, rule)
        if (is.null(again)) break
        chosen <- again
        message("zelmor: a discriminant candidate was passed over: its scaling broke down (W is nearly singular; ",
                "a larger 'ridge' may mend it)")
      }
      fitted
    } else run_members(members, member_task(train$columns, train$y, draws, arguments), seeds, workers)
  })
  parts <- lapply(fitted, `[[`, "member")

  used <- unique(unlist(lapply(parts, `[[`, "model")))
  used <- names(train$columns)[names(train$columns) %in% used]
  columns <- train$columns[used]
  object <- structure(list(
    call = call, terms = column_terms(names(train$columns)), inputs = column_inputs(names(train$columns)),
    classes = classes, predictors = names(train$columns), variables = ensemble_variables(columns), model = used,
    members = parts, fraction = fraction, n = n, dropped = train$dropped, row_names = train$rows,
    columns = columns, y = train$y, choice = choice,
    oob_choice = if (!is.null(chosen)) oob_choice_table(chosen)),
    class = "zelmor_ensemble")
  object$oob <- out_of_bag(object, lapply(fitted, `[[`, "oob"))
  object$smoothing <- share_smoothing(object$oob$shares, object$y)
  if (!is.null(held)) {
    decided <- decided_class(ensemble_shares(object, held$columns, threads), classes)
    object$test <- list(n = length(held$y), error = mean(decided != held$y), predicted = decided)
  }
  object
}

# The task of member b: its fit, and the class shares of the rows it did not
# draw, in the ensemble's classes.  Its environment is what a worker gets.
# `given(b)`: the choice the member's final run takes (oob_choice.R).
member_task <- function(columns, y, draws, arguments, given = NULL) {
  force(columns); force(y); force(draws); force(arguments); force(given)
  function(b, threads) {
    # the ensemble's line names the member, where it runs in this process
    progress_member(b, length(draws))
    rows <- draws[[b]]
    # the ensemble's call has warned of its rows' repeats; a member's folds
    # run in turn, where the member runs (the members are the parallel work)
    fit <- in_member_stage(list(given = if (!is.null(given)) given(b)), withCallingHandlers(
      do.call(zelmor.default, c(list(columns[rows, , drop = FALSE], y[rows]), arguments,
                                list(progress = FALSE, threads = threads, workers = 1L))),
      warning = function(w)
        if (grepl("repeat another row exactly", conditionMessage(w))) invokeRestart("muffleWarning")))
    out <- seq_along(y)[-rows]
    list(member = member_part(fit, rows, columns, y),
         oob = member_votes(fit, columns[out, , drop = FALSE], levels(y), threads),
         sound = fit$method == "knn" || discriminant_is_sound(fit$last))
  }
}

# The task of member b's held-out runs: every candidate's selection on the
# rows it drew, classifying its block of the rows it did not draw.  Its
# warnings are the final run's to give.
held_out_task <- function(columns, y, draws, blocks, arguments) {
  force(columns); force(y); force(draws); force(blocks); force(arguments)
  function(b, threads) {
    progress_member(b, length(draws))
    rows <- draws[[b]]
    out <- blocks[[b]]
    in_member_stage(list(held_out = TRUE), suppressWarnings(
      do.call(zelmor.default, c(list(columns[rows, , drop = FALSE], y[rows]), arguments,
                                list(test = columns[out, , drop = FALSE], test_y = y[out], progress = FALSE,
                                     threads = threads, workers = 1L)))))
  }
}

# The task of member b's final run at the pooled choice of its candidate.
chosen_task <- function(columns, y, draws, arguments, stage, chosen) {
  own <- chosen$own
  tasks <- lapply(seq_len(nrow(chosen$candidates)), function(i) {
    if (!any(own == i)) return(NULL)
    candidate <- chosen$candidates[i, ]
    arguments$method <- candidate$method
    if (!is.na(candidate$knots)) arguments$knots <- candidate$knots
    pool <- chosen$pools[[i]]
    runs <- lapply(stage, function(m) m$runs[[i]])
    member_task(columns, y, draws, arguments, function(b) list(pool = pool, run = runs[[b]]))
  })
  function(b, threads) tasks[[own[b]]](b, threads)
}

# What the ensemble keeps of a member's fit.  Its records are left out when
# they can be made again from the ensemble's: the rows it drew, in the order
# the fit shuffled them, each missing entry as the core filled it in.
member_part <- function(fit, rows, columns, y) {
  core <- fit$core
  part <- list(method = fit$method, classes = fit$classes, variables = fit$variables[fit$model], model = fit$model,
               entered = fit$entered, size = fit$size, k = fit$k, cv_error = fit$cv_error, rows = rows, core = core)
  at <- rows[core$order]
  fill <- core$substitutes
  for (j in seq_along(fit$model)) {
    gap <- which(is.na(columns[[fit$model[j]]][at]))
    if (length(gap)) fill[j] <- core$records[gap[1L], 1L + j]
  }
  part$core$training_fill <- fill
  part$core$records <- NULL
  if (!identical(unname(member_records(part, columns, y)), unname(core$records))) part$core$records <- core$records
  part
}

member_records <- function(part, columns, y) {
  if (!is.null(part$core$records)) return(part$core$records)
  at <- part$rows[part$core$order]
  unname(encode_records(part$variables, columns[at, , drop = FALSE], match(as.character(y[at]), part$classes) - 1L,
                        "data", fill = part$core$training_fill))
}

# A member as prediction takes it: with its records.
live_member <- function(object, part) {
  part$core$records <- member_records(part, object$columns, object$y)
  part
}

# A member's class shares of rows (rows x classes, the ensemble's classes; a
# class the member lacks has share 0).  A category the member did not see is
# missing to it, as in its own prediction; the ensemble warns of the
# categories no training row had.
member_votes <- function(member, columns, classes, threads) {
  records <- member_new_records(member, columns)
  shares <- matrix(classified(member, records, "prob", threads)$shares, ncol = length(member$classes), byrow = TRUE)
  out <- matrix(0, nrow(records), length(classes))
  out[, match(member$classes, classes)] <- shares
  out
}

member_new_records <- function(member, columns) {
  withCallingHandlers(new_records(member, columns), warning = function(w)
    if (startsWith(conditionMessage(w), "'newdata': levels not seen")) invokeRestart("muffleWarning"))
}

# The members' average class shares of new columns.
ensemble_shares <- function(object, columns, threads = NULL) {
  total <- matrix(0, nrow(columns), length(object$classes))
  for (part in object$members)
    total <- total + member_votes(live_member(object, part), columns, object$classes, threads)
  total / length(object$members)
}

# The class of the largest share, ties to the lowest class; NA for a row
# without shares.
decided_class <- function(shares, classes) {
  factor(classes[max.col(shares, ties.method = "first")], levels = classes)
}

# What the categorical variables of the members' models are, from all
# training rows: new data's categories are checked against these.
ensemble_variables <- function(columns) {
  stats::setNames(lapply(names(columns), function(name) {
    kind <- variable_kind(columns[[name]], name)
    if (kind == "numeric") return(list(name = name, kind = kind, type = type_numeric))
    list(name = name, kind = kind, type = type_unordered, levels = observed_levels(columns[[name]], kind))
  }), names(columns))
}

# The out-of-bag classification: each training row's shares averaged over
# the members that did not draw it (NA where every member drew it), its
# class, the error and confusion matrix of the rows that have one, and the
# error after each member.
out_of_bag <- function(object, votes) {
  n <- object$n
  K <- length(object$classes)
  total <- matrix(0, n, K)
  count <- integer(n)
  curve <- numeric(length(votes))
  for (b in seq_along(votes)) {
    out <- seq_len(n)[-object$members[[b]]$rows]
    total[out, ] <- total[out, ] + votes[[b]]
    count[out] <- count[out] + 1L
    seen <- count > 0L
    curve[b] <- mean(max.col(total[seen, , drop = FALSE], ties.method = "first") != as.integer(object$y)[seen])
  }
  shares <- total / count
  shares[count == 0L, ] <- NA
  dimnames(shares) <- list(object$row_names, object$classes)
  decided <- decided_class(shares, object$classes)
  names(decided) <- object$row_names
  seen <- count > 0L
  confusion <- table(true = object$y[seen], assigned = decided[seen])
  list(shares = shares, decided = decided, members = count, unused = sum(!seen),
       error = if (any(seen)) error_rate(confusion) else NA_real_, confusion = unclass(confusion), curve = curve)
}

# The members' average shares as class probabilities: smoothed toward equal
# shares, (share + alpha / K) / (1 + alpha), so that none is 0 or 1 where
# every member agrees; alpha is the one of least out-of-bag log loss.  The
# order of the shares, ties included, stays, and with it the class.
share_smoothing <- function(shares, y) {
  seen <- which(!is.na(shares[, 1L]))
  if (length(seen) == 0L) return(0.01)
  own <- shares[cbind(seen, as.integer(y)[seen])]
  K <- ncol(shares)
  loss <- function(log_alpha) {
    alpha <- exp(log_alpha)
    -sum(log((own + alpha / K) / (1 + alpha)))
  }
  exp(stats::optimize(loss, log(c(1e-4, 10)))$minimum)
}

smoothed_shares <- function(shares, alpha) (shares + alpha / ncol(shares)) / (1 + alpha)

predict.zelmor_ensemble <- function(object, newdata, type = c("class", "prob"), threads = NULL, ...) {
  check_unused(match.call(expand.dots = FALSE)$...)
  check_ensemble(object)
  type <- check_choice(type[1L], "type", c("class", "prob"))
  if (!is.null(threads)) thread_count(threads, "'threads'")
  if (missing(newdata) || is.null(newdata))
    return(if (type == "prob") smoothed_shares(object$oob$shares, object$smoothing) else object$oob$decided)
  columns <- new_columns(object, newdata)
  seen <- without_unseen(object$variables, columns)
  if (length(seen$unseen) > 0L) warning(unseen_levels_message(seen$unseen), call. = FALSE)
  columns[names(seen$columns)] <- seen$columns
  shares <- ensemble_shares(object, columns, threads)
  if (type == "prob")
    return(structure(smoothed_shares(shares, object$smoothing), dimnames = list(rownames(columns), object$classes)))
  stats::setNames(decided_class(shares, object$classes), rownames(columns))
}

# The fitted classes are the out-of-bag ones.
fitted.zelmor_ensemble <- function(object, ...) check_ensemble(object)$oob$decided

nobs.zelmor_ensemble <- function(object, ...) check_ensemble(object)$n

formula.zelmor_ensemble <- function(x, ...) formula(check_ensemble(x, "x")$terms)

# Per variable: the share of members whose model it entered.
entered_shares <- function(object) {
  counts <- table(factor(unlist(lapply(object$members, `[[`, "entered")), levels = object$predictors))
  stats::setNames(as.vector(counts) / length(object$members), object$predictors)
}

# The members' routes and k, in words.
member_routes <- function(object) {
  method <- vapply(object$members, `[[`, "", "method")
  k <- unlist(lapply(object$members[method == "knn"], `[[`, "k"))
  parts <- c(if (length(k)) sprintf("%d nearest-neighbour (k %s)", length(k),
                                     if (min(k) == max(k)) min(k) else sprintf("%d to %d, median %g", min(k), max(k),
                                                                                stats::median(k))),
             if (any(method == "discriminant")) sprintf("%d discriminant", sum(method == "discriminant")))
  paste(parts, collapse = ", ")
}

oob_lines <- function(oob, digits) {
  unused <- if (oob$unused > 0L)
    sprintf("; %d row%s drawn by every member, not counted", oob$unused, if (oob$unused > 1L) "s" else "") else ""
  sprintf("Out-of-bag error: %s (%d rows%s)\n", format(oob$error, digits = digits), sum(oob$confusion), unused)
}

# The confusion matrix with each class's error, as a randomForest user reads it.
oob_confusion <- function(oob) {
  m <- oob$confusion
  cbind(m, class.error = ifelse(rowSums(m) > 0, 1 - diag(m) / rowSums(m), NA))
}

print.zelmor_ensemble <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  check_ensemble(x, "x")
  cat("\nCall:\n", paste(deparse(x$call), sep = "\n", collapse = "\n"), "\n\n", sep = "")
  cat(sprintf("Ensemble of %d fits on subsamples of %s %% of each class: %d classes, %d training rows, %s\n",
              length(x$members), format(100 * x$fraction, digits = digits), length(x$classes), x$n,
              count_of(length(x$predictors), "variable")))
  cat("Members: ", member_routes(x), "\n", sep = "")
  shares <- sort(entered_shares(x), decreasing = TRUE)
  shares <- shares[shares > 0]
  cat("Variables entered (share of members): ",
      if (length(shares)) paste(sprintf("%s %s", names(shares), format(round(shares, 2), nsmall = 2)), collapse = ", ")
      else "(none)", "\n", sep = "")
  cat(oob_lines(x$oob, digits))
  cat("Out-of-bag confusion matrix:\n")
  print(round(oob_confusion(x$oob), digits))
  if (!is.null(x$test)) cat(sprintf("Test error: %s (%s)\n", format(x$test$error, digits = digits), count_of(x$test$n, "row")))
  cat("\n")
  invisible(x)
}

summary.zelmor_ensemble <- function(object, ...) {
  check_ensemble(object)
  method <- vapply(object$members, `[[`, "", "method")
  members <- data.frame(
    route = method,
    size = vapply(object$members, function(m) length(m$entered), 1L),
    k = vapply(object$members, function(m) if (is.null(m$k)) NA_integer_ else as.integer(m$k), 1L),
    cv_error = vapply(object$members, `[[`, 1, "cv_error"),
    stringsAsFactors = FALSE)
  first <- lapply(object$predictors, function(v)
    unlist(lapply(object$members, function(m) which(m$entered == v))))
  variables <- data.frame(
    entered = entered_shares(object),
    order = vapply(first, function(o) if (length(o)) stats::median(o) else NA_real_, 1),
    row.names = object$predictors)
  names(variables) <- c("share entered", "median order")
  structure(list(call = object$call, classes = object$classes, n = object$n, dropped = object$dropped,
                 fraction = object$fraction, members = members, routes = member_routes(object),
                 variables = variables, oob = object$oob, test = object$test, oob_choice = object$oob_choice),
            class = "summary.zelmor_ensemble")
}

print.summary.zelmor_ensemble <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("\nCall:\n", paste(deparse(x$call), sep = "\n", collapse = "\n"), "\n\n", sep = "")
  cat(sprintf("Ensemble of %d fits: %d classes (%s), %d training rows", nrow(x$members), length(x$classes),
              paste(x$classes, collapse = ", "), x$n))
  if (x$dropped > 0L) cat(sprintf(", %d dropped for a missing response", x$dropped))
  cat(sprintf("\nEach member fitted on %s %% of each class's rows, drawn without replacement\n",
              format(100 * x$fraction, digits = digits)))
  cat("Members: ", x$routes, "\n", sep = "")
  s <- x$members$size
  sizes <- if (min(s) == max(s)) count_of(min(s), "variable")
           else sprintf("%d to %d variables, median %g", min(s), max(s), stats::median(s))
  if (is.null(x$oob_choice))
    cat(sprintf("Model size: %s; members' cross-validated error: median %s\n", sizes,
                format(stats::median(x$members$cv_error, na.rm = TRUE), digits = digits)))
  else {
    kept <- x$oob_choice[x$oob_choice$kept, ]
    each <- vapply(seq_len(nrow(kept)), function(i)
      sprintf("%s%s%s; their error there %s", kept$method[i],
              if (is.na(kept$knots[i])) "" else sprintf(", %s", count_of(kept$knots[i], "knot")),
              if (nrow(kept) == 1L) "" else sprintf(" in %s", count_of(kept$members[i], "member")),
              format(kept$oob_error[i], digits = digits)), "")
    cat(sprintf("Model size: %s, chosen from the members' out-of-bag rows (%s)\n", sizes, paste(each, collapse = "; ")))
  }
  cat("\nVariables (share of members whose model each entered; median order of entry there):\n")
  print(round(x$variables[order(-x$variables[[1L]]), , drop = FALSE], digits))
  cat("\n", oob_lines(x$oob, digits), sep = "")
  cat("Out-of-bag confusion matrix (each training row classified by the members that did not draw it):\n")
  print(round(oob_confusion(x$oob), digits))
  if (!is.null(x$test))
    cat(sprintf("\nTest error: %s (%s)\n", format(x$test$error, digits = digits), count_of(x$test$n, "row")))
  cat("\n")
  invisible(x)
}

# plot(): the out-of-bag error as the members are added, or the variables'
# importance.
plot.zelmor_ensemble <- function(x, which = c("oob", "importance"), ...) {
  check_ensemble(x, "x")
  which <- check_choice(which[1L], "which", c("oob", "importance"))
  if (which == "importance") return(invisible(plot(zelmor_importance(x), ...)))
  curve <- x$oob$curve
  do.call(graphics::plot, with_defaults(list(x = seq_along(curve), y = curve, type = "l", xlab = "Members",
                                             ylab = "Out-of-bag error", main = "Out-of-bag error"), ...))
  invisible(x)
}
