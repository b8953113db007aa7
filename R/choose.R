# The candidate fits of one zelmor() call and the choice among them: the
# routes (nearest neighbours, discriminant) and the knot counts to try.  Every
# candidate fits the same records in the same order, so the folds are the
# same, and the one with the lowest cross-validated error is kept.

# The candidates in the order they are fitted, which is also their order of
# preference on a tie: the neighbour route first, then knot counts as given.
# An explicit list of knots is one candidate per route (knots NA).
fit_candidates <- function(method, knots) {
  routes <- if (method == "auto") c("knn", "discriminant") else method
  counts <- if (is.list(knots)) NA_integer_ else as.integer(knots)
  grid <- expand.grid(knots = counts, method = routes, stringsAsFactors = FALSE)
  grid[, c("method", "knots")]
}

# The default k grid for classifications that draw on `rows` training rows:
# the odd k 1, 3, 5, 7, 9 and then roughly a half-decade apart, up to
# sqrt(rows) / reach and at least to 9, none above the rows.  The search
# serves every k of the grid from one neighbour list, so the grid costs only
# the length of that list.
k_grid <- function(rows, reach) {
  steps <- c(1, 3, 5, 7, 9, 15, 21, 31, 51, 71, 101, 151, 201, 301, 501, 701, 1001)
  k <- steps[steps <= max(9, sqrt(rows) / reach)]
  k[k <= max(1, rows)]
}

# The default grid's reach, chosen on the accuracy benchmark's choosing
# splits and on large synthetic data (bench/k_grid.R).
default_k_reach <- 4

# The settings of one route.
route_settings <- function(settings, method) {
  settings$k <- if (method == "knn") settings$k else 1L
  settings$classification <- if (method == "knn") 1L else 2L
  # the discriminant route has dimensions of its own
  if (method != "knn") settings$max_dims <- 1L
  settings$core_prior <- core_prior(settings$prior, method)
  settings$core_cost <- core_cost(settings$prior)
  settings
}

# The model size and k of a fit from its folds' tables (sizes x k x folds,
# each fold's error rates on its held-out rows) and their pooled sum, among
# the sizes up to the ceiling.  Rule "min": the smallest pooled error, the
# smaller size and then the earlier k on ties.  Rule "1se": the smallest
# size whose error (with its best k) is within one standard error of that
# minimum, with its best k; the standard error of a cell is the standard
# deviation of its folds' error rates over the square root of the fold
# count, that of the mean of the folds' errors (glmnet's cvsd with folds of
# equal weight).  With one fold there is no standard error and the rule is
# "min" (as is a NULL rule).  Size 1 and the first k when the ceiling is 0.
choose_size_and_k <- function(pooled, ceiling, rule = NULL, tables = NULL) {
  rows <- min(ceiling, nrow(pooled))
  if (rows < 1L || ncol(pooled) < 1L) return(list(size = 1L, k_index = 1L))
  competing <- pooled[seq_len(rows), , drop = FALSE]
  # row-major order: sizes first, then k within a size
  at <- which.min(t(competing))
  best <- list(size = (at - 1L) %/% ncol(pooled) + 1L, k_index = (at - 1L) %% ncol(pooled) + 1L)
  folds <- if (is.null(tables)) 1L else dim(tables)[3L]
  if (!identical(rule, "1se") || folds < 2L) return(best)
  bound <- competing[best$size, best$k_index] + folds * fold_standard_error(tables[best$size, best$k_index, ])
  size <- which(apply(competing, 1L, min) <= bound)[1L]
  list(size = size, k_index = which.min(competing[size, ]))
}

# The standard error of the mean of the folds' error rates.
fold_standard_error <- function(rates) if (length(rates) > 1L) stats::sd(rates) / sqrt(length(rates)) else NA_real_

# The cross-validated error of a fit's chosen model (a discriminant fit has
# one k).  NA when the first fold added no variable: the folds then
# classified nothing and the table holds zeros that measure nothing.
chosen_cv_error <- function(last) {
  if (last$ceiling < 1L) return(NA_real_)
  last$xval[last$chosen_size, chosen_column(last)] / last$folds
}

# The column of the core's table of the chosen k and dimension count: the
# table holds a block of k columns for every dimension count.
chosen_column <- function(last) {
  (last$chosen_dims - 1L) * (ncol(last$xval) %/% last$max_dims) + last$chosen_k_index
}

# The class-space eigenvalues of a sound discriminant scaling are at most 1
# (at most 1 / the smallest prior when the classes are weighted by priors);
# a larger or infinite one, or class centres and spread that are not finite,
# mean the scaling broke down (W nearly singular), and its cross-validated
# error is no fair match for the other route's.
discriminant_is_sound <- function(last) {
  priors <- last$priors
  bound <- if (is.null(priors) || !all(priors > 0)) 1 else 1 / min(priors)
  values <- last$eigenvalues
  all(is.finite(values)) && all(values <= bound * (1 + 1e-8)) &&
    all(is.finite(c(last$centres, last$spread)))
}

# The folds of every candidate side by side on workers, in one pool, when
# the fit runs its folds on workers (fold_backend()); else NULL, and each
# candidate runs its own in turn.
folds_on_workers <- function(candidates, inputs, settings, verbose) {
  backend <- fold_backend(settings$workers)
  if (backend$name == "turns" || settings$folds < 2L) return(NULL)
  fits <- lapply(seq_len(nrow(candidates)), function(i) {
    route <- route_settings(settings, candidates$method[i])
    list(args = fit_arguments(inputs[[i]]$records, inputs[[i]]$test_records, inputs[[i]]$variables, route, verbose),
         settings = route, names = names(inputs[[i]]$variables))
  })
  run_folds_side_by_side(fits, verbose, backend)
}

# The candidate to keep: the lowest error among the sound ones, the earliest
# on a tie (errors closer than 'tolerance' tie); the first candidate when no
# candidate has an error.
kept_candidate <- function(errors, sound, tolerance = 1e-9) {
  best <- NA_integer_
  for (i in seq_along(errors)) {
    if (!sound[i] || is.na(errors[i])) next
    if (is.na(best) || errors[i] < errors[best] - tolerance) best <- i
  }
  if (is.na(best)) 1L else best
}

# Fits every candidate in order and keeps one.  'prepare' turns a knots
# argument into the variables and records of a fit.  A candidate whose
# variables are those of an earlier one of the same route (knot counts that
# place the same knots, or data without numeric predictors) would repeat that
# fit: it is left out, of the fits and of the table of candidates.
fit_and_choose <- function(candidates, knots, prepare, settings, verbose) {
  # the routes share the variables and records of a knot count
  counts <- unique(candidates$knots)
  prepared <- lapply(counts, function(count) prepare(if (is.na(count)) knots else count))
  inputs <- prepared[match(candidates$knots, counts)]
  repeats <- vapply(seq_along(inputs), function(i)
    any(vapply(seq_len(i - 1L), function(j) candidates$method[j] == candidates$method[i] &&
                 identical(inputs[[j]]$variables, inputs[[i]]$variables), NA)), NA)
  candidates <- candidates[!repeats, , drop = FALSE]
  inputs <- inputs[!repeats]
  n <- nrow(candidates)
  folds <- if (is.null(member_stage$given)) folds_on_workers(candidates, inputs, settings, verbose)
           else list(given_choice(member_stage$given, settings$folds))
  fits <- lapply(seq_len(n), function(i) {
    if (n > 1L)
      progress_step(sprintf("%s%s (%d of %d)", candidates$method[i],
                            if (is.na(candidates$knots[i]) || length(unique(candidates$knots)) == 1L) ""
                            else sprintf(", %d knot%s", candidates$knots[i], if (candidates$knots[i] == 1L) "" else "s"),
                            i, n), i, n)
    run_fit(inputs[[i]]$records, inputs[[i]]$test_records, inputs[[i]]$variables,
            route_settings(settings, candidates$method[i]), verbose, folds[[i]])
  })
  errors <- vapply(seq_len(n), function(i) chosen_cv_error(fits[[i]]$last), 1)
  sound <- vapply(seq_len(n), function(i)
    candidates$method[i] == "knn" || discriminant_is_sound(fits[[i]]$last), TRUE)
  if (!all(sound) && n > 1L)
    message("zelmor: a discriminant candidate was passed over: its scaling broke down (W is nearly singular; ",
            "a larger 'ridge' may mend it)")
  kept <- kept_candidate(errors, sound)
  choice <- data.frame(method = candidates$method, knots = candidates$knots, cv_error = errors,
                       sound = sound, kept = seq_len(n) == kept, stringsAsFactors = FALSE, row.names = NULL)
  list(fitted = fits[[kept]], input = inputs[[kept]], method = candidates$method[kept],
       settings = route_settings(settings, candidates$method[kept]), choice = choice)
}
