# zelmor(): predictors and classes in, the fit object out.  The formula
# method (formula.R) builds the predictors and hands them to the default one.

zelmor <- function(x, ...) UseMethod("zelmor")

zelmor.default <- function(x, y, k = NULL, folds = 10, knots = c(3, 1), ridge = 0.01,
                           improvement = 0, permute = 0, permute_tail = 1, prior = "frequencies",
                           method = c("auto", "knn", "discriminant"), once_out = FALSE, test = NULL, test_y = NULL,
                           shuffle = TRUE, verbose = FALSE, progress = getOption("zelmor.progress", !verbose),
                           threads = NULL, members = 1, fraction = NULL, choice = NULL, workers = NULL, rule = c("min", "1se"),
                           dims = NULL, dim_weight = c("odds", "value", "equal"),
                           criterion = c("chance", "largest", "sum"), ...) {
  cl <- match.call()
  cl[[1L]] <- as.name("zelmor")
  if (missing(x) && !is.null(fit <- formula_first(match.call(), parent.frame()))) return(fit)
  if (missing(x))
    stop("'x' is missing: give the predictors, a data frame or matrix, with their classes as 'y'; ",
         "or a formula first and then 'data'", call. = FALSE)
  check_unused(match.call(expand.dots = FALSE)$...)
  if (missing(y)) stop("'y' is missing: give the class of each row of 'x'", call. = FALSE)
  members <- check_whole(members, "members", 1)
  if (members > 1L) given <- member_arguments(cl, environment())
  default_k <- is.null(k)
  default_folds <- missing(folds)
  method <- check_choice(method[1L], "method", c("auto", "knn", "discriminant"))
  rule <- check_choice(rule[1L], "rule", c("min", "1se"))
  if (!default_k) k <- check_whole(k, "k", 1, single = FALSE)
  folds <- check_whole(folds, "folds", 1)
  ridge <- check_number(ridge, "ridge", 0, above = TRUE)
  improvement <- check_number(improvement, "improvement", -Inf)
  permute <- check_whole(permute, "permute", 0)
  permute_tail <- check_whole(permute_tail, "permute_tail", 1)
  if (!is.null(dims) && !identical(dims, Inf)) dims <- check_whole(dims, "dims", 1)
  dim_weight <- check_choice(dim_weight[1L], "dim_weight", c("equal", "value", "odds"))
  criterion <- check_choice(criterion[1L], "criterion", c("largest", "sum", "chance"))
  once_out <- check_flag(once_out, "once_out")
  shuffle <- check_flag(shuffle, "shuffle")
  verbose <- check_verbose(verbose)
  progress <- check_progress(progress)
  if (!is.null(threads)) thread_count(threads, "'threads'")
  if (!is.null(workers)) workers <- fold_workers(workers, "'workers'")
  if (!is.list(knots)) check_knots_argument(knots, character())

  train <- without_constant_columns(training_rows(x, y))
  classes <- levels(train$y)
  n <- length(train$y)
  if (length(classes) < 2L)
    stop(sprintf("the response has %s in its non-missing rows; a classifier needs two or more",
                 if (length(classes) == 1L) sprintf("only the class '%s'", classes) else "no class"), call. = FALSE)
  # defaults that small data cannot take are brought within it; a value the
  # user gave is checked
  if (default_folds) folds <- min(folds, n)
  if (folds > n) arg_error("folds", sprintf("at most the number of training rows (%d)", n), folds)
  fold_rows <- n - if (folds == 1L) 1L else n %/% folds
  if (default_k) k <- as.integer(k_grid(min(fold_rows, n - 1L), default_k_reach))
  if (method != "discriminant" && max(k) > min(fold_rows, n - 1L))
    stop(sprintf("'k': %d neighbours are more than the %d training rows that each classification can draw on",
                 max(k), min(fold_rows, n - 1L)), call. = FALSE)
  prior <- prior_setting(prior, train$y)
  held <- if (is.null(test) && is.null(test_y)) NULL else test_rows(test, test_y, train$columns, classes)
  warn_duplicates(train$columns, train$y)
  if (members > 1L) return(fit_ensemble(cl, train, held, members, fraction, given, threads, progress, choice))
  warn_identifiers(train$columns, n)

  order <- if (shuffle) sample.int(n) else seq_len(n)
  prepare <- function(knots) {
    variables <- describe_variables(train$columns, knots)
    list(variables = variables,
         records = encode_records(variables, train$columns[order, , drop = FALSE],
                                  as.integer(train$y[order]) - 1L, "data"),
         test_records = if (is.null(held)) NULL
                        else encode_records(variables, held$columns, as.integer(held$y) - 1L, "test"))
  }

  settings <- list(k = k, folds = folds, ridge = ridge, improvement = improvement, permute = permute,
                   permute_tail = permute_tail, once_out = once_out, prior = prior, workers = workers,
                   rule = rule,
                   # at most the classes less one score dimensions, and by default three
                   # (each dimension tried costs the folds' searches as much as the first;
                   # more gained little on the choosing splits); the folds choose how many
                   max_dims = as.integer(min(if (is.null(dims)) 3L else dims, length(classes) - 1L)),
                   dim_weight = match(dim_weight, c("equal", "value", "odds")) - 1L,
                   criterion = match(criterion, c("largest", "sum", "chance")) - 1L)
  candidates <- fit_candidates(method, knots)
  if (isTRUE(member_stage$held_out))
    return(with_zelmor_threads(threads, held_out_runs(candidates, knots, prepare, settings, verbose)))
  chosen <- with_progress(progress, sprintf("zelmor: %d rows, %s", n, count_of(ncol(train$columns), "variable")),
                          with_zelmor_threads(threads, fit_and_choose(candidates, knots, prepare, settings, verbose)))
  fit <- new_zelmor(chosen$fitted, cl, column_terms(names(train$columns)), column_inputs(names(train$columns)),
                    chosen$input$variables, classes, chosen$settings, chosen$method, order, held, train$dropped,
                    train$rows, chosen$choice)
  fit$core$smoothing <- with_zelmor_threads(threads, vote_smoothing(fit))
  fit
}

# The terms of the default method's fit, y ~ its columns, for formula(); and
# what prediction reads for each column: the column itself.
column_terms <- function(columns) {
  rhs <- Reduce(function(a, b) call("+", a, b), lapply(columns, as.name))
  terms(stats::as.formula(call("~", as.name("y"), rhs), env = baseenv()))
}
column_inputs <- function(columns) {
  stats::setNames(lapply(columns, function(v) list(expr = as.name(v), reads = v)), columns)
}

# The progress of a long fit on the message stream: what runs (each fold,
# then the final fit, each candidate fit naming itself through
# progress_step()) and the time left, once the fit has run 'after' seconds.
# On the console (lines FALSE) one line is rewritten in place, and when the
# fit ends it shows the time taken, or is blanked after a fit of
# 'keep_after' seconds or less; in a log the lines come at growing intervals,
# and one last line gives the time taken.  A fit shorter than 'after' shows
# nothing.
progress_state <- new.env(parent = emptyenv())
progress_state$text <- NULL
progress_state$after <- 0
progress_state$lines <- FALSE

# TRUE shows the progress of a fit that runs longer than this many seconds.
progress_after <- 3

check_progress <- function(x) {
  if (is.logical(x) && length(x) == 1L && !is.na(x)) return(if (x) progress_after else Inf)
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x < 0)
    arg_error("progress", "TRUE, FALSE or a number of seconds of at least 0", x)
  as.double(x)
}

with_progress <- function(after, text, code, keep_after = 2, lines = !(interactive() || isatty(stderr()))) {
  if (is.infinite(after)) return(code)
  say <- function(...) cat(..., file = stderr(), sep = "")
  progress_state$text <- text
  progress_state$label <- text
  progress_state$outer <- c(1L, 1L)
  progress_state$step <- c(1L, 1L)
  progress_state$pid <- Sys.getpid()
  progress_state$after <- after
  progress_state$lines <- lines
  progress_state$width <- nchar(text) + 48L   # room for the core's longest report and its estimate
  set_progress(text, on = TRUE)
  started <- proc.time()[["elapsed"]]
  done <- FALSE
  # TRUE when anything showed
  finish <- function() {
    progress_state$text <- NULL
    set_progress("", on = FALSE)
  }
  on.exit(if (!done && finish() && !lines) say("\n"))
  value <- code
  done <- TRUE
  took <- proc.time()[["elapsed"]] - started
  # a call whose work ran elsewhere (an ensemble's members on workers) showed
  # nothing, but says what it took all the same
  if (finish() || took >= after) {
    line <- sprintf("%s: done in %.1f s", text, took)
    width <- progress_state$width
    if (lines) say(line, "\n")
    else if (took > keep_after) say("\r", formatC(line, width = -width), "\n")
    else say("\r", strrep(" ", width), "\r")
  }
  value
}

# Turns the core's reports on (or relabels them) or off; TRUE when anything
# showed since they were turned on.
set_progress <- function(label, on, step = 1L, steps = 1L) {
  .C(C_zelmor_set_progress, label, as.integer(on), as.double(progress_state$after), as.integer(progress_state$lines),
     as.integer(step), as.integer(steps), shown = 0L)$shown == 1L
}

# Names what runs next, while there is a line: the fit that is the step-th of
# steps (within the member that runs, for an ensemble), or without them
# another part of the fit that runs.
progress_step <- function(what, step = NULL, steps = NULL) {
  if (is.null(progress_state$text)) return(invisible())
  if (!is.null(step)) progress_state$step <- c(step, steps)
  label <- paste0(progress_state$label, ", ", what)
  progress_state$width <- max(progress_state$width, nchar(label) + 48L)
  outer <- progress_state$outer
  at <- progress_state$step
  set_progress(label, on = TRUE, (outer[1L] - 1L) * at[2L] + at[1L], outer[2L] * at[2L])
  invisible()
}

# An ensemble's member b of count: named in the line where it runs in the
# ensemble's own process; quiet on a worker.
progress_member <- function(b, count) {
  if (is.null(progress_state$text) || !identical(progress_state$pid, Sys.getpid())) {
    progress_state$text <- NULL
    set_progress("", on = FALSE)
    return(invisible())
  }
  progress_state$label <- progress_state$text
  progress_state$outer <- c(1L, 1L)
  progress_step(sprintf("member %d of %d", b, count), b, count)
  progress_state$step <- c(1L, 1L)
  progress_state$label <- paste0(progress_state$text, sprintf(", member %d of %d", b, count))
  progress_state$outer <- c(b, count)
  invisible()
}
