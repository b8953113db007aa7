# The folds of a fit, run through the core's own entry (zelmor_fit): all in
# one call, or one call per fold (each with its own random stream when the
# folds permute, or each on a worker); their error tables and sizes, pooled
# as the core pools them.

# One call of zelmor_fit: the fit's arguments (fit_arguments()), the option
# slots and room for the tables and sizes of `folds` folds (or, for the
# final run, the pooled table the choice was made from).  The value of
# core_output().
zelmor_fit_call <- function(args, options, folds, verbose, tables = NULL) {
  cells <- (args$columns - 1L) * args$k_len
  if (is.null(tables)) tables <- double(max(1L, cells * folds))
  core_output(verbose, do.call(.C, c(list(C_zelmor_fit), args,
    list(options = options, fold_tables = as.double(tables), fold_sizes = integer(max(1L, folds)), NAOK = TRUE))))
}

# The folds first .. last (1-based) in one call, from the variable types
# `types` and with fold 1's size `ceiling` (NA: not known; fold 1 among them
# sets it).  A list: the folds' tables (an array p x k x folds), their sizes,
# the types as they left them, and the core's printed lines when `capture`.
run_fold_range <- function(args, first, last, types, ceiling, ordered_ran, advance, verbose, names,
                           capture = FALSE) {
  args$increase <- types
  options <- fit_options(mode = 1L, first_fold = first - 1L, last_fold = last - 1L,
                         ceiling = if (is.na(ceiling)) -1L else ceiling, advance_stream = advance,
                         ordered_step_ran = ordered_ran)
  n <- last - first + 1L
  lines <- NULL
  out <- if (capture) {
    lines <- utils::capture.output(value <- zelmor_fit_call(args, options, n, verbose))
    value
  } else zelmor_fit_call(args, options, n, verbose)
  res <- out$value
  if (res$status != 0L) fit_failure(res$status, out$ended, names)
  list(tables = array(res$fold_tables[seq_len((args$columns - 1L) * args$k_len * n)],
                      c(args$columns - 1L, args$k_len, n)),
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

# Every fold of a fit.  Without permutations the folds run in one call; with
# them each fold is a call of its own on the random stream seeded for it.
run_all_folds <- function(args, settings, verbose, names) {
  F <- args$xvals
  types <- args$increase
  if (settings$permute == 0L) {
    one <- run_fold_range(args, 1L, F, types, NA_integer_, 0L, -1L, verbose, names)
    return(c(one, list(seeds = NULL)))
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
  list(tables = array(unlist(lapply(runs, `[[`, "tables")), c(dim(runs[[1L]]$tables)[1:2], F)),
       sizes = vapply(runs, `[[`, 1L, "sizes"), types = types, seeds = seeds)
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
