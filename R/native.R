# The calls into the compiled core.  Every routine is registered with its
# argument types, so each argument is converted here to exactly that type.

# Runs code that prints through the core.  Below verbose level 1 what the core
# prints is held back (some of its lines print at every level) and handed to
# the caller with the value, so that a failure can quote it.  A discriminant
# fit prints lines for every solution: they go to a file, which takes many
# lines faster than a text connection.
core_output <- function(verbose, code) {
  if (verbose > 0L) return(list(value = code, lines = character()))
  file <- tempfile("zelmor")
  sink(file)
  on.exit(unlink(file))
  value <- tryCatch(code, finally = sink())
  list(value = value, lines = readLines(file, warn = FALSE))
}

# The last lines the core printed, for a message.
last_lines <- function(lines, n = 2L) {
  lines <- trimws(lines[nzchar(trimws(lines))])
  if (length(lines) == 0L) return("")
  paste0(": ", paste(utils::tail(lines, n), collapse = " / "))
}

# A status of the fit other than 0 becomes an R error, or an interrupt for -4.
fit_failure <- function(status, lines) {
  if (status == -4L) {
    cond <- structure(class = c("interrupt", "condition"),
                      list(message = paste0("zelmor: the fit was interrupted", last_lines(lines)), call = NULL))
    signalCondition(cond)
    # nobody took it: back to the prompt, as after any interrupt
    message(conditionMessage(cond))
    invokeRestart("abort")
  }
  what <- switch(as.character(status),
                 "-1" = "a selection run could not finish",
                 "-2" = "the number of folds is below 1",
                 "-3" = "the core refused its input",
                 sprintf("the core returned status %d", status))
  stop(sprintf("zelmor: the fit failed: %s%s", what, last_lines(lines)), call. = FALSE)
}

# Fits through ord and collects what the fit kept.
run_fit <- function(records, test_records, variables, settings, verbose) {
  counts <- vapply(variables, category_count, 1L)
  types <- vapply(variables, function(v) v$type, 1L)
  knots <- core_knots(variables)
  K <- length(settings$prior$values)
  n_test <- if (is.null(test_records)) 0L else nrow(test_records)
  columns <- ncol(records)
  out <- core_output(verbose, .C(C_ord,
    training = row_major(records), train_n = nrow(records), columns = columns,
    test = if (n_test > 0L) row_major(test_records) else 0, test_n = n_test, 0L,
    predictions = integer(max(n_test, 1L)), C = double(columns - 1L), phi = double(max(sum(counts), 1L)),
    classes = K, xvals = settings$folds, increase = types, permute = settings$permute,
    permute_tail = settings$permute_tail, ridge = settings$ridge, knots = knots_or_zero(knots),
    k_len = length(settings$k), k_list = settings$k, k = 0L, classification = settings$classification,
    improvement = settings$improvement, cats_in_var = counts, class_counts = integer(K),
    misclass = double(K * K), 0L, once_out = as.integer(settings$once_out), prior_code = settings$prior$code,
    priors = settings$prior$values, verbose = verbose, status = 0L, NAOK = TRUE))
  res <- out$value
  if (res$status != 0L) fit_failure(res$status, out$lines)
  last <- .Call(C_zelmor_last_fit)
  if (is.null(last)) stop("zelmor: the fit completed but kept nothing to read back", call. = FALSE)
  res$training <- matrix(res$training, nrow = nrow(records), byrow = TRUE)
  res$last <- last
  res
}

# The knots as the core takes them: an empty array still needs one element.
knots_or_zero <- function(knots) if (length(knots)) as.double(knots) else 0

# A refusal of a prediction routine: it wrote nothing and printed why.
refused <- function(routine, lines) {
  stop(sprintf("zelmor: %s refused the records%s", routine, last_lines(lines, 1L)), call. = FALSE)
}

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
  out <- core_output(0L, do.call(.C, c(list(C_donnwrap), neighbour_arguments(core, records, K), NAOK = TRUE)))
  if (identical(out$value$error, -1)) refused("donnwrap", out$lines)
  out$value$decided
}

shares_by_neighbours <- function(core, records, K) {
  out <- core_output(0L, do.call(.C, c(list(C_donnshares), neighbour_arguments(core, records, K),
                                      list(shares = double(nrow(records) * K)), NAOK = TRUE)))
  if (identical(out$value$error, -1)) refused("donnshares", out$lines)
  out$value$shares
}

# The fit's training records, each classified by the others: the classes
# and the vote shares (row after row), in the core's order of the rows.
neighbours_left_out <- function(core, K) {
  core <- neighbour_model(core)
  n <- nrow(core$records)
  out <- core_output(0L, .C(C_zelmor_leave_one_out, row_major(core$records), n, ncol(core$records),
                            as.integer(core$counts), as.integer(core$offsets), as.double(core$scores),
                            length(core$scores), as.integer(core$prior_code), as.double(core$priors),
                            as.integer(K), as.integer(core$types), knots_or_zero(core$knots),
                            length(core$knots), error = -1, as.integer(core$k), as.integer(core$largest_k),
                            decided = rep(-1L, n), shares = double(n * K), 0L, NAOK = TRUE))
  if (identical(out$value$error, -1)) refused("zelmor_leave_one_out", out$lines)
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
                            shares = double(max(nrow(records) * K, 1L)), NAOK = TRUE))
  if (identical(out$value$error, -1) || any(out$value$decided < 0L)) refused("zelmor_discriminant", out$lines)
  out$value
}

classify_by_discriminant <- function(core, records, K) discriminant_call(core, records, K)$decided

shares_by_discriminant <- function(core, records, K) discriminant_call(core, records, K)$shares[seq_len(nrow(records) * K)]
