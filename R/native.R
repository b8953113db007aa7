# The calls into the compiled core.  Every routine is registered with its
# argument types, so each argument is converted here to exactly that type.

# Runs code, a call into the core, and says how the call ended.  Below
# verbose level 1 the core's console is quiet: some of the core's lines print
# at every level, and they are not the user's to read.  An R error inside
# the call (R could not give the core the memory it asked for) goes on as it
# was, for the caller's handlers.
core_output <- function(verbose, code) {
  was <- .C(C_zelmor_set_quiet, quiet = as.integer(verbose < 1L))$quiet
  on.exit(.C(C_zelmor_set_quiet, was))
  list(value = code, ended = .Call(C_zelmor_last_call))
}

# An interrupt seen by the core, raised as R raises one: an interrupt
# condition, and back to the prompt when nobody takes it.  An R error that
# stopped the core's check instead (a time limit of setTimeLimit()) is
# signalled again as it was: an error, not an interrupt.  Its call is the
# one R made to check, of no meaning to the user.
core_interrupt <- function(what, ended = NULL) {
  if (!is.null(error <- ended$condition)) {
    error["call"] <- list(NULL)
    stop(error)
  }
  cond <- structure(class = c("interrupt", "condition"),
                    list(message = sprintf("zelmor: %s was interrupted", what), call = NULL))
  signalCondition(cond)
  message(conditionMessage(cond))
  invokeRestart("abort")
}

# Why a call that ended short failed, from how it ended: interrupted, broken
# off, or refused by the core's checks of what the R layer handed it.
# 'names' are the variables', for the reasons that name one.
core_failure <- function(what, ended, names = NULL) {
  if (isTRUE(ended$interrupted)) core_interrupt(what, ended)
  reason <- switch(ended$failure,
                   memory = "there was not enough memory",
                   internal = "an internal error stopped the core; please report it",
                   refusal_reason(ended$line, names))
  stop(sprintf("zelmor: %s failed: %s", what, reason), call. = FALSE)
}

# A refusal line of the core in the user's terms.  The limits of the core are
# the user's to know; the other checks guard against faults of the R layer.
refusal_reason <- function(line, names = NULL) {
  name <- function(i) {
    i <- as.integer(i)
    if (!is.na(i) && i >= 1L && i <= length(names)) sprintf("'%s'", names[i]) else i
  }
  found <- function(pattern) regmatches(line, regexec(pattern, line))[[1L]][-1L]
  if (length(m <- found("(?:number_of_classes is|class count) (\\d+),? (?:is )?not in 1 \\.\\. (\\d+)")))
    return(sprintf("%s classes are more than the %s the core can tell apart", m[1], m[2]))
  if (length(m <- found("cats_in_var sums to (\\d+) categories and knots, above (\\d+)")))
    return(sprintf("the variables have %s categories and knots in all, more than the %s the core can score",
                   m[1], m[2]))
  if (length(m <- found("cats_in_var\\[(\\d+)\\] is -?\\d+;")))
    return(sprintf("variable %s has no category or knot", name(m[1])))
  if (length(m <- found("\\(variable (\\d+), knot (\\d+)\\) is (\\S+), (not finite|below the knot before it)")))
    return(sprintf("knot %s of variable %s is %s, %s", m[2], name(m[1]), m[3], m[4]))
  "the core refused the data handed to it; please report it"
}

# A status of the fit other than 0 becomes an R error, or an interrupt for -4.
fit_failure <- function(status, ended, names = NULL) {
  if (status == -4L) core_interrupt("the fit", ended)
  if (status %in% c(-3L, -5L)) core_failure("the fit", ended, names)
  what <- switch(as.character(status),
                 "-1" = "a selection run could not finish (verbose = 1 shows the core's diagnostics)",
                 "-2" = "the number of folds is below 1",
                 sprintf("the core returned status %d", status))
  stop(sprintf("zelmor: the fit failed: %s", what), call. = FALSE)
}

# The option slots of zelmor_fit (src/fit/fit_options.h: their indices, 0
# being the vector's length) and their defaults, which are ord's behaviour.
fit_option_defaults <- c(mode = 0L, first_fold = 0L, last_fold = -1L, ceiling = -1L, size = 1L, k_index = 0L,
                         advance_stream = -1L, ordered_step_ran = 0L, max_dims = 1L, dim_weight = 1L, criterion = 0L,
                         dims = 1L, class_rule = 0L, hold_lower = -1L, hold_upper = -1L, cost = 0L)

fit_options <- function(...) {
  given <- c(...)
  stopifnot(all(names(given) %in% names(fit_option_defaults)))
  slots <- fit_option_defaults
  slots[names(given)] <- as.integer(given)
  c(length(slots) + 1L, unname(slots))
}

# ord's thirty arguments for a fit of these records (zelmor_fit takes them
# first, then its own).
fit_arguments <- function(records, test_records, variables, settings, verbose) {
  counts <- vapply(variables, category_count, 1L)
  K <- length(settings$core_prior$values)
  n_test <- if (is.null(test_records)) 0L else nrow(test_records)
  columns <- ncol(records)
  args <- list(training = row_major(records), train_n = nrow(records), columns = columns,
       test = if (n_test > 0L) row_major(test_records) else 0, test_n = n_test, 0L,
       predictions = integer(max(n_test, 1L)), C = double(columns - 1L), phi = double(max(sum(counts), 1L)),
       classes = K, xvals = settings$folds, increase = vapply(variables, function(v) v$type, 1L),
       permute = settings$permute, permute_tail = settings$permute_tail, ridge = settings$ridge,
       knots = knots_or_zero(core_knots(variables)), k_len = length(settings$k), k_list = settings$k, k = 0L,
       classification = settings$classification, improvement = settings$improvement, cats_in_var = counts,
       class_counts = integer(K), misclass = double(K * K), 0L, once_out = as.integer(settings$once_out),
       prior_code = settings$core_prior$code, priors = settings$core_prior$values, verbose = verbose, status = 0L)
  # the score-dimension, class-rule and cost slots of every call of the fit,
  # and the costs that weigh its errors
  costs <- settings$core_cost
  structure(args, dim_options = c(dim_slots(settings), cost = as.integer(!is.null(costs))), costs = costs)
}

# A route's score-dimension settings as option slots, without them one
# dimension judged as ord judges; and the discriminant route's class rule,
# without it the one the training rows left out choose (ord's is 0, the
# pooled spread).
dim_slots <- function(settings) {
  slots <- c(max_dims = 1L, dim_weight = 1L, criterion = 0L, class_rule = 1L)
  given <- unlist(settings[names(slots)])
  slots[names(given)] <- as.integer(given)
  slots
}

# The score-dimension slots of a fit's calls, and the columns of its tables:
# a block of k for every dimension count.
dim_options_of <- function(args) if (is.null(attr(args, "dim_options"))) dim_slots(list()) else attr(args, "dim_options")
table_columns <- function(args) args$k_len * dim_options_of(args)[["max_dims"]]

# Fits: the folds (folds.R; given when they ran on workers), the choice of
# size and k (choose.R), then the final run at that choice; collects what
# the fit kept.
run_fit <- function(records, test_records, variables, settings, verbose, folds = NULL) {
  args <- fit_arguments(records, test_records, variables, settings, verbose)
  # folds run on workers come with the lines they printed
  if (is.null(folds)) folds <- run_all_folds(args, settings, verbose, names(variables))
  else if (length(folds$lines)) writeLines(folds$lines)
  pool <- pooled_folds(folds$tables, folds$sizes)
  ceiling <- pool$ceiling
  pooled <- pool$pooled
  # an ensemble's member is given the choice made from all members
  chosen <- if (is.null(folds$chosen)) choose_size_and_k(pooled, ceiling, settings$rule, pool$tables) else folds$chosen
  # the table's column: k within a dimension count; R's stream advances as
  # in the folds' own call
  column <- chosen$k_index - 1L
  options <- fit_options(mode = 2L, ceiling = ceiling, size = chosen$size, k_index = column %% args$k_len,
                         dims = column %/% args$k_len + 1L,
                         ordered_step_ran = as.integer(!identical(folds$types, args$increase)),
                         advance_stream = as.integer(is.null(folds$seeds) && !folds$advanced), dim_options_of(args))
  args$increase <- folds$types
  out <- if (ceiling == 0L && !is.null(folds$seeds)) {
    # the final run classifies with fold 1's last solution, made again
    with_fold_streams({
      set_fold_stream(folds$seeds[1L])
      zelmor_fit_call(args, options, 0L, verbose, pooled)
    })
  } else zelmor_fit_call(args, options, 0L, verbose, pooled)
  res <- out$value
  if (res$status != 0L) fit_failure(res$status, out$ended, names(variables))
  last <- .Call(C_zelmor_last_fit)
  if (is.null(last)) stop("zelmor: the fit completed but kept nothing to read back", call. = FALSE)
  last$fold_tables <- pool$tables
  res$training <- matrix(res$training, nrow = nrow(records), byrow = TRUE)
  res$last <- last
  res
}

# The knots as the core takes them: an empty array still needs one element.
knots_or_zero <- function(knots) if (length(knots)) as.double(knots) else 0

# A model without variables (nothing passed the selection) is given one
# constant placeholder variable, in its records and in those it classifies:
# every distance is then 0, as in the fit's own classification, and the vote
# decides among all training rows.
placeholder_column <- function(records) cbind(records, 0)

neighbour_model <- function(core) {
  if (length(core$counts) > 0L) return(core)
  core$records <- placeholder_column(core$records)
  core[c("counts", "offsets", "types", "scores")] <- list(1L, 0L, -1L, 0)
  core
}

# donnwrap's twenty arguments for the records of a fit's neighbour model.
neighbour_arguments <- function(core, records, K) {
  if (length(core$counts) == 0L) records <- placeholder_column(records)
  core <- neighbour_model(core)
  list(row_major(core$records), nrow(core$records), ncol(core$records), row_major(records), nrow(records),
       ncol(records), as.integer(core$counts), as.integer(core$offsets), 0L, as.double(core$scores),
       as.integer(core$prior_code), as.double(core$priors), as.integer(K), as.integer(core$types),
       knots_or_zero(core$knots), error = -1, as.integer(core$k), 1L,
       decided = rep(-1L, nrow(records)), 0L)
}

classify_by_neighbours <- function(core, records, K) {
  if (score_dims(core) > 1L) return(neighbours_in_dims(core, records, K)$decided)
  out <- core_output(0L, do.call(.C, c(list(C_donnwrap), neighbour_arguments(core, records, K), NAOK = TRUE)))
  if (identical(out$value$error, -1)) core_failure("the prediction", out$ended)
  out$value$decided
}

shares_by_neighbours <- function(core, records, K) {
  if (score_dims(core) > 1L) return(neighbours_in_dims(core, records, K)$shares)
  out <- core_output(0L, do.call(.C, c(list(C_donnshares), neighbour_arguments(core, records, K),
                                      list(shares = double(nrow(records) * K)), NAOK = TRUE)))
  if (identical(out$value$error, -1)) core_failure("the prediction", out$ended)
  out$value$shares
}

# The score dimensions of a neighbour model: its scores are a matrix with a
# column per dimension beyond one.
score_dims <- function(core) NCOL(core$scores)

# The classes and shares of records by a model of several score dimensions.
neighbours_in_dims <- function(core, records, K) {
  d <- score_dims(core)
  out <- core_output(0L, do.call(.C, c(list(C_zelmor_shares_dims), neighbour_arguments(core, records, K),
                                      list(shares = double(nrow(records) * K), NROW(core$scores), d,
                                           as.double(core$dim_weights)), NAOK = TRUE)))
  if (identical(out$value$error, -1)) core_failure("the prediction", out$ended)
  out$value[c("decided", "shares")]
}

# The fit's training records, each classified by the others: the classes
# and the vote shares (row after row), in the core's order of the rows.
neighbours_left_out <- function(core, K) {
  core <- neighbour_model(core)
  n <- nrow(core$records)
  d <- score_dims(core)
  out <- core_output(0L, do.call(.C, c(list(if (d > 1L) C_zelmor_leave_one_out_dims else C_zelmor_leave_one_out,
                            row_major(core$records), n, ncol(core$records),
                            as.integer(core$counts), as.integer(core$offsets), as.double(core$scores),
                            NROW(core$scores), as.integer(core$prior_code), as.double(core$priors),
                            as.integer(K), as.integer(core$types), knots_or_zero(core$knots),
                            length(core$knots), error = -1, as.integer(core$k), as.integer(core$largest_k),
                            decided = rep(-1L, n), shares = double(n * K), 0L),
                            if (d > 1L) list(d, as.double(core$dim_weights)), NAOK = TRUE)))
  if (identical(out$value$error, -1)) core_failure("the prediction", out$ended)
  out$value[c("decided", "shares")]
}

# The discriminant classes of the records and their class probabilities
# (rows x K, row-major).
discriminant_call <- function(core, records, K) {
  out <- core_output(0L, .C(C_zelmor_discriminant, row_major(records), nrow(records), ncol(records), as.integer(K),
                            as.double(core$eigenvalues), row_major(core$eigenvectors), row_major(core$w_inv_m),
                            nrow(core$w_inv_m), as.integer(core$counts), as.integer(core$offsets),
                            as.integer(core$types), knots_or_zero(core$knots),
                            decided = rep(-1L, nrow(records)), error = -1, 0L, as.integer(core$dims),
                            row_major(core$centres), row_major(core$spread), as.double(core$priors),
                            shares = double(max(nrow(records) * K, 1L)), as.double(core$class_rule), NAOK = TRUE))
  if (identical(out$value$error, -1) || any(out$value$decided < 0L)) core_failure("the prediction", out$ended)
  out$value
}

classify_by_discriminant <- function(core, records, K) discriminant_call(core, records, K)$decided

shares_by_discriminant <- function(core, records, K) discriminant_call(core, records, K)$shares[seq_len(nrow(records) * K)]
