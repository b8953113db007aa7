# The folds of a fit, run through the core's own entry (zelmor_fit): all in
# one call, or one call per fold (each with its own random stream when the
# folds permute), in turn or side by side on workers; their error tables and
# sizes, pooled as the core pools them.  However they run, the tables, the
# ceiling and so the choice are those of the folds run in turn.

# One call of zelmor_fit: the fit's arguments (fit_arguments()), the option
# slots and room for the tables and sizes of `folds` folds (or, for the
# final run, the pooled table the choice was made from), then the fit's
# costs.  The value of core_output().
zelmor_fit_call <- function(args, options, folds, verbose, tables = NULL) {
  cells <- (args$columns - 1L) * table_columns(args)
  if (is.null(tables)) tables <- double(max(1L, cells * folds))
  costs <- attr(args, "costs")
  core_output(verbose, do.call(.C, c(list(C_zelmor_fit), args,
    list(options = options, fold_tables = as.double(tables), fold_sizes = integer(max(1L, folds)),
         costs = if (is.null(costs)) 0 else as.double(costs), NAOK = TRUE))))
}

# The folds first .. last (1-based) in one call, from the variable types
# `types` and the ceiling the folds before them left (NA: none; fold 1
# sets it).  A list: the folds' tables (an array p x k x folds), their sizes,
# the types as they left them, and the core's printed lines when `capture`.
run_fold_range <- function(args, first, last, types, ceiling, ordered_ran, advance, verbose, names,
                           capture = FALSE) {
  args$increase <- types
  options <- fit_options(mode = 1L, first_fold = first - 1L, last_fold = last - 1L,
                         ceiling = if (is.na(ceiling)) -1L else ceiling, advance_stream = advance,
                         ordered_step_ran = ordered_ran, dim_options_of(args))
  n <- last - first + 1L
  lines <- NULL
  out <- if (capture) {
    lines <- utils::capture.output(value <- zelmor_fit_call(args, options, n, verbose))
    value
  } else zelmor_fit_call(args, options, n, verbose)
  res <- out$value
  if (res$status != 0L) fit_failure(res$status, out$ended, names)
  list(tables = array(res$fold_tables[seq_len((args$columns - 1L) * table_columns(args) * n)],
                      c(args$columns - 1L, table_columns(args), n)),
       sizes = res$fold_sizes[seq_len(n)], types = res$increase, lines = lines)
}

# What the folds' runs leave for the choice: each fold's size and table as
# the folds give them one after another, where every fold that ends below
# the ceiling lowers it for the later ones (fold 1 sets it), and their table
# pooled as the core sums it, fold after fold.  A fold run without the
# ceiling it would have met gives the same rows up to it; its later rows are
# dropped.  The ceiling is the smallest of the sizes.
pooled_folds <- function(tables, sizes) {
  reached <- cummin(sizes)
  p <- dim(tables)[1L]
  pooled <- matrix(0, p, dim(tables)[2L])
  for (f in seq_along(sizes)) {
    table <- matrix(tables[, , f], p)
    table[seq_len(p) > reached[f], ] <- 0
    tables[, , f] <- table
    pooled <- pooled + table
  }
  list(tables = tables, sizes = reached, pooled = pooled, ceiling = reached[length(reached)])
}

# Every fold of a fit, in turn.  Without permutations they run in one call;
# with them each fold is a call of its own on the random stream seeded for
# it.
run_all_folds <- function(args, settings, verbose, names) {
  F <- args$xvals
  types <- args$increase
  if (settings$permute == 0L) {
    one <- run_fold_range(args, 1L, F, types, NA_integer_, 0L, -1L, verbose, names)
    return(c(one, list(seeds = NULL, advanced = TRUE)))
  }
  seeds <- fold_seeds(F)
  runs <- vector("list", F)
  ceiling <- NA_integer_
  with_fold_streams({
    for (f in seq_len(F)) {
      set_fold_stream(seeds[f])
      runs[[f]] <- run_fold_range(args, f, f, types, ceiling, as.integer(!identical(types, args$increase)), 0L,
                                  verbose, names)
      types <- runs[[f]]$types
      ceiling <- min(ceiling, runs[[f]]$sizes, na.rm = TRUE)
    }
  })
  folds_of_runs(runs, types, seeds)
}

folds_of_runs <- function(runs, types, seeds) {
  list(tables = array(unlist(lapply(runs, `[[`, "tables")), c(dim(runs[[1L]]$tables)[1:2], length(runs))),
       sizes = vapply(runs, `[[`, 1L, "sizes"), types = types, seeds = seeds, advanced = FALSE)
}

# Where the folds run: side by side on the future plan the user chose, or on
# `workers` forked processes; else in turn in this process.  NULL workers:
# the option zelmor.workers when set, else the plan when one is chosen, else
# in turn.
fold_backend <- function(workers) {
  if (is.null(workers)) {
    workers <- getOption("zelmor.workers")
    if (is.null(workers)) return(list(name = if (future_plan_chosen()) "future" else "turns", workers = 1L))
    workers <- fold_workers(workers, "option 'zelmor.workers'")
  }
  name <- if (workers == 1L) "turns" else if (future_plan_chosen()) "future"
          else if (forks_available()) "fork" else "turns"
  list(name = name, workers = workers)
}

fold_workers <- function(n, what) {
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n < 1 || n != trunc(n) || n > .Machine$integer.max)
    stop(sprintf("%s must be one whole number of workers, 1 or more, not %s", what, show_value(n)), call. = FALSE)
  as.integer(n)
}

# The folds of several fits (each a list of its fit_arguments(), settings
# and variable names) as calls of their own on workers, all in one pool,
# each core call on one thread.  A fold's run depends on the folds before it
# only through the ceiling (applied afterwards: a fold run past it has the
# same rows up to it) and through the variable types (an ordered variable
# that enters a fold is unordered for the later ones).  All pending folds
# run from the types and ceiling known so far; each is then taken, in fold
# order, while it started from the types the folds before it left and
# changed none past the ceiling; the first that did not runs again, with the
# later ones, from what the folds taken leave.  The taken runs are those of
# the folds in turn.  The fits draw their folds' seeds in turn, as their
# folds in turn would.  A list of the fits' folds (as run_all_folds()), with
# the lines the folds printed when verbose.
run_folds_side_by_side <- function(fits, verbose, backend) {
  seeds <- lapply(fits, function(fit) if (fit$settings$permute > 0L) fold_seeds(fit$args$xvals))
  capture <- verbose >= 1L
  here <- Sys.getpid()
  one <- function(job) {
    # a worker of its own (a backend may run a lone job in this process)
    if (Sys.getpid() != here) {
      apply_thread_count(1L)
      set_progress("", on = FALSE)
    }
    fit <- fits[[job$fit]]
    tryCatch({
      if (!is.null(seeds[[job$fit]])) set_fold_stream(seeds[[job$fit]][job$fold])
      run_fold_range(fit$args, job$fold, job$fold, job$types, job$ceiling,
                     as.integer(!identical(job$types, fit$args$increase)), if (is.null(seeds[[job$fit]])) -1L else 0L,
                     verbose, fit$names, capture)
    }, error = function(e) structure(list(message = conditionMessage(e)), class = "fold_failure"))
  }
  state <- lapply(fits, function(fit) list(runs = vector("list", fit$args$xvals), types = fit$args$increase,
                                           ceiling = NA_integer_, first = 1L, folds = fit$args$xvals))
  folds_in_all <- sum(vapply(fits, function(fit) fit$args$xvals, 1L))
  progress_step(sprintf("%d folds on %s", folds_in_all, if (backend$name == "future") "the future plan"
                                                        else sprintf("%d workers", backend$workers)))
  with_fold_streams(repeat {
    jobs <- unlist(lapply(seq_along(state), function(c) with(state[[c]],
      if (first <= folds) lapply(first:folds, function(f) list(fit = c, fold = f, types = types, ceiling = ceiling)))),
      recursive = FALSE)
    if (!length(jobs)) break
    results <- map_on_workers(jobs, one, backend)
    for (c in seq_along(state)) {
      s <- state[[c]]
      for (i in which(vapply(jobs, function(job) job$fit == c, NA))) {
        f <- jobs[[i]]$fold
        r <- results[[i]]
        if (inherits(r, "fold_failure") || !is.list(r) || is.null(r$sizes))
          stop(if (inherits(r, "fold_failure")) r$message
               else sprintf("zelmor: fold %d of %d stopped without a result on its worker", f, s$folds), call. = FALSE)
        taken <- identical(jobs[[i]]$types, s$types) &&
          (f == 1L || identical(r$types, s$types) || r$sizes <= s$ceiling || identical(jobs[[i]]$ceiling, s$ceiling))
        if (!taken) break
        s$runs[[f]] <- r
        s$types <- r$types
        s$ceiling <- min(s$ceiling, r$sizes, na.rm = TRUE)
        s$first <- f + 1L
      }
      state[[c]] <- s
    }
  })
  lapply(seq_along(state), function(c) {
    folds <- folds_of_runs(state[[c]]$runs, state[[c]]$types, seeds[[c]])
    if (capture) folds$lines <- unlist(lapply(state[[c]]$runs, `[[`, "lines"))
    folds
  })
}

map_on_workers <- function(items, fun, backend) {
  switch(backend$name,
         future = future.apply::future_lapply(items, fun, future.seed = NULL, future.packages = "zelmor"),
         fork = parallel::mclapply(items, fun, mc.cores = min(backend$workers, length(items)),
                                   mc.preschedule = FALSE))
}

# One seed per fold, drawn up front from the session's stream.
fold_seeds <- function(F) sample.int(.Machine$integer.max, F)

# Runs code, which seeds streams of its own, and puts the session's stream
# back as it was afterwards.
with_fold_streams <- function(code) {
  had <- exists(".Random.seed", envir = globalenv(), inherits = FALSE)
  saved <- if (had) get(".Random.seed", envir = globalenv(), inherits = FALSE)
  on.exit({
    if (had) assign(".Random.seed", saved, envir = globalenv())
    else if (exists(".Random.seed", envir = globalenv(), inherits = FALSE)) rm(".Random.seed", envir = globalenv())
  })
  code
}

set_fold_stream <- function(seed, kind = RNGkind()) set.seed(seed, kind[1L], kind[2L], kind[3L])
