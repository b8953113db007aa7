# An ensemble's model size, k and score dimensions chosen from its members'
# out-of-bag rows in place of each member's own folds.  Each member runs one
# selection per candidate (route and knot count) on the rows it drew, which
# classifies (at most held_out_most of) its out-of-bag rows after each
# addition; the members' error tables are pooled by size, k and dimensions,
# weighted by those rows; the choice is made once, as from a fit's folds,
# and every member's final run is made at it.  A member's cost is then one selection run per
# candidate and one final run, not folds + 1 runs per candidate.

# What a member's zelmor.default() does in place of its own choice: set by
# the member's task for the call it makes, on whichever process runs it.
# `held_out`: the call's test rows are the member's block of out-of-bag
# rows, and it returns each candidate's run on them; `given`: the pooled
# choice and the member's own held-out run, which its final run takes in
# place of folds (given_choice()) for its one candidate.
member_stage <- new.env(parent = emptyenv())

# The most out-of-bag rows a member's held-out runs classify: classifying
# them after each addition is most of a run's cost, and the choice pools
# the members' rows.
held_out_most <- 100L

# Each member's block of out-of-bag rows for the choice: all of them, or
# held_out_most drawn among them; drawn after the members' rows and seeds.
held_out_blocks <- function(draws, n) {
  lapply(draws, function(rows) {
    out <- seq_len(n)[-rows]
    if (length(out) <= held_out_most) out else sort(out[sample.int(length(out), held_out_most)])
  })
}

# Runs code with the member stage set to `stage`, and clears it afterwards.
in_member_stage <- function(stage, code) {
  for (name in names(stage)) assign(name, stage[[name]], envir = member_stage)
  on.exit(rm(list = ls(member_stage), envir = member_stage))
  code
}

# Every candidate's run on the member's drawn records (first) holding out
# its out-of-bag records (after them, the call's test records): a list of
# the candidates and their runs (held_out_run()).  A candidate whose
# variables repeat those of an earlier one of the same route shares its run.
held_out_runs <- function(candidates, knots, prepare, settings, verbose) {
  counts <- unique(candidates$knots)
  prepared <- lapply(counts, function(count) prepare(if (is.na(count)) knots else count))
  inputs <- prepared[match(candidates$knots, counts)]
  runs <- vector("list", nrow(candidates))
  for (i in seq_len(nrow(candidates))) {
    same <- Filter(function(j) candidates$method[j] == candidates$method[i] &&
                     identical(inputs[[j]]$variables, inputs[[i]]$variables), seq_len(i - 1L))
    if (length(same)) {
      runs[[i]] <- runs[[same[1L]]]
      next
    }
    input <- inputs[[i]]
    records <- rbind(input$records, input$test_records)
    args <- fit_arguments(records, NULL, input$variables, route_settings(settings, candidates$method[i]), verbose)
    runs[[i]] <- held_out_run(args, nrow(input$records), verbose, names(input$variables))
  }
  list(candidates = candidates, runs = runs)
}

# The selection run on the training records before row `drawn` that
# classifies those from it on: its error table (sizes x k and dimensions,
# the rates on the held-out rows), its size, the variable types it left and
# how many rows it held out.
held_out_run <- function(args, drawn, verbose, names) {
  options <- fit_options(mode = 1L, hold_lower = drawn, hold_upper = args$train_n, dim_options_of(args))
  out <- zelmor_fit_call(args, options, 1L, verbose)
  res <- out$value
  if (res$status != 0L) fit_failure(res$status, out$ended, names)
  p <- args$columns - 1L
  list(table = matrix(res$fold_tables[seq_len(p * table_columns(args))], p), size = res$fold_sizes[1L],
       types = res$increase, rows = args$train_n - drawn)
}

# The pooled choice of one candidate from the members' runs (a list, member
# after member), as from folds: the ceiling is the smallest of the members'
# sizes, the tables are weighted by the members' out-of-bag rows, and the
# rule is the fit's (choose_size_and_k(), the members as its folds).  The
# chosen cell, the ceiling, the table (as the folds' sum over the members'
# count) and the out-of-bag error at the choice.
pooled_held_out <- function(runs, rule) {
  B <- length(runs)
  rows <- vapply(runs, `[[`, 1L, "rows")
  tables <- array(unlist(lapply(runs, `[[`, "table")), c(dim(runs[[1L]]$table), B))
  ceiling <- min(vapply(runs, `[[`, 1L, "size"))
  pooled <- B * apply(sweep(tables, 3L, rows / sum(rows), `*`), 1:2, sum)
  chosen <- choose_size_and_k(pooled, ceiling, rule, tables)
  error <- if (ceiling < 1L) NA_real_ else pooled[chosen$size, chosen$k_index] / B
  list(chosen = chosen, ceiling = ceiling, table = pooled / B, error = error)
}

# The candidates' pooled choices and the one kept: the lowest out-of-bag
# error, the earliest on a tie (kept_candidate()), among those passed over
# by no member (`passed`, a list of candidates by member).  `own`: each
# member's candidate, here the one kept for all.
oob_choice <- function(stage, rule, passed = vector("list", length(stage))) {
  pools <- lapply(seq_along(stage[[1L]]$runs), function(i)
    pooled_held_out(lapply(stage, function(m) m$runs[[i]]), rule))
  errors <- vapply(pools, `[[`, 1, "error")
  left <- !is.na(errors) & !seq_along(pools) %in% unlist(passed)
  if (!any(left) && length(unlist(passed))) return(NULL)
  kept <- kept_candidate(errors, left)
  list(candidates = stage[[1L]]$candidates, pools = pools, own = rep(kept, length(stage)), errors = errors,
       passed = passed)
}

# choice = "oob_route": each member keeps the candidate (route and knot
# count) with the lowest error on its own out-of-bag rows, at its own choice
# of size and k there; the size, k and dimensions of a candidate are pooled
# over the members that kept it.  A small set's members differ in route and
# knots as their own folds would make them differ; size and k, the noisier
# choice from a member's rows alone, are still pooled.
oob_route_choice <- function(stage, rule, passed = vector("list", length(stage))) {
  own <- vapply(seq_along(stage), function(b) {
    errors <- vapply(stage[[b]]$runs, function(run) pooled_held_out(list(run), rule)$error, 1)
    left <- !is.na(errors) & !seq_along(errors) %in% passed[[b]]
    if (any(left) || !length(passed[[b]])) kept_candidate(errors, left) else NA_integer_
  }, 1L)
  if (anyNA(own)) return(NULL)
  pools <- lapply(seq_along(stage[[1L]]$runs), function(i)
    if (any(own == i)) pooled_held_out(lapply(stage[own == i], function(m) m$runs[[i]]), rule))
  errors <- vapply(pools, function(pool) if (is.null(pool)) NA_real_ else pool$error, 1)
  list(candidates = stage[[1L]]$candidates, pools = pools, own = own, errors = errors, passed = passed)
}

# The choice again, each member whose final run's discriminant scaling broke
# down (not `sound`) passing its candidate over; NULL when one has none left.
choice_passing_over <- function(choose, chosen, sound, stage, rule) {
  passed <- chosen$passed
  for (b in which(!sound)) passed[[b]] <- c(passed[[b]], chosen$own[b])
  choose(stage, rule, passed)
}

# The candidates' out-of-bag errors and sizes at their pooled choices, how
# many members kept each, and which were kept, as the ensemble keeps them.
oob_choice_table <- function(chosen) {
  members <- tabulate(chosen$own, length(chosen$errors))
  size <- vapply(chosen$pools, function(pool) if (is.null(pool) || pool$ceiling < 1L) 0L else pool$chosen$size, 1L)
  data.frame(chosen$candidates, oob_error = chosen$errors, size = size, members = members, kept = members > 0L,
             stringsAsFactors = FALSE, row.names = NULL)
}

# What a member's final run takes for its one candidate in place of its
# folds (run_fit()): the pooled table as the sum of `folds` folds, the
# ceiling, the types its own held-out run left, and the choice.
given_choice <- function(given, folds) {
  pool <- given$pool
  list(tables = array(pool$table * folds, c(dim(pool$table), 1L)), sizes = pool$ceiling, types = given$run$types,
       seeds = NULL, advanced = TRUE, chosen = pool$chosen)
}
