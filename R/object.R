# The fit object: what prediction and the methods need, read from what the
# core handed back.  Numeric values are kept on the core's (shifted) scale in
# 'core' and on the data's scale everywhere else.

new_zelmor <- function(fitted, call, tt, inputs, variables, classes, settings, method, order, held, dropped,
                       row_names, choice) {
  last <- fitted$last
  p <- length(variables)
  K <- length(classes)
  for (j in seq_len(p)) variables[[j]]$substitute <- reported_substitute(variables[[j]], last$substitutes[j])

  entered <- which(last$entry_order >= 0L)
  entered <- entered[order(last$entry_order[entered])]
  marked <- which(fitted$C != 0)
  # The neighbour search weighs every variable of the C row; the discriminant
  # scores sum over the variables that entered.
  model <- if (method == "knn") marked else sort(entered)

  counts <- vapply(variables, category_count, 1L)
  # the core's table: sizes x k x dimension counts
  xval <- array(last$xval, c(p, length(settings$k), last$max_dims),
                dimnames = list(size = seq_len(p), k = settings$k, dims = seq_len(last$max_dims)))
  xval <- xval / last$folds
  competed <- seq_len(min(max(last$ceiling, 1L), p))
  cv <- xval[competed, , last$chosen_dims]   # a discriminant fit has one k
  dim(cv) <- c(length(competed), length(settings$k))
  dimnames(cv) <- list(size = competed, k = settings$k)
  if (method != "knn") dimnames(cv) <- list(size = rownames(cv), "error")
  # the standard errors of the chosen dimension count's block of the folds' tables
  k_count <- length(settings$k)
  cv_se <- cv_standard_errors(last$fold_tables[, (last$chosen_dims - 1L) * k_count + seq_len(k_count), , drop = FALSE],
                              competed, dimnames(cv))
  # with several dimension counts, the errors by size and count at the chosen k
  cv_dims <- if (last$max_dims > 1L) {
    by_dims <- xval[competed, last$chosen_k_index, ]
    dim(by_dims) <- c(length(competed), last$max_dims)
    dimnames(by_dims) <- list(size = competed, dims = seq_len(last$max_dims))
    by_dims
  }

  confusion <- matrix(fitted$misclass, K, K, byrow = TRUE, dimnames = list(true = classes, assigned = classes))
  test <- NULL
  if (!is.null(held)) test <- list(n = length(held$y), error = error_rate(confusion))

  core <- list(
    records = fitted$training[, c(1L, 1L + model), drop = FALSE],
    counts = counts[model], offsets = last$offsets[model], types = last$types[model],
    knots = core_knots(variables[model]),
    substitutes = last$substitutes[model],
    prior_code = settings$core_prior$code,
    priors = if (!is.null(last$priors)) as.double(last$priors)
             else if (method == "knn") rep(1 / K, K) else class_shares(fitted$training[, 1], K),
    k = if (method == "knn") fitted$k else NA_integer_,
    # the fit's search held room for this k: the leave-one-out votes need the same
    largest_k = if (method == "knn") last$search_largest_k else NA_integer_,
    order = order)
  if (method == "knn") {
    core$scores <- fitted$phi[seq_len(sum(counts[marked]))]
    if (isTRUE(last$dims > 1L)) {
      # a column of scores for every dimension, and their weights in the distance
      core$scores <- last$dim_scores[seq_len(sum(counts[marked])), , drop = FALSE]
      core$dim_weights <- last$dim_weights
    }
  } else {
    core$eigenvalues <- last$eigenvalues
    core$eigenvectors <- last$eigenvectors
    core$w_inv_m <- last$w_inv_m
    core$dims <- last$discriminant_dims
    core$centres <- last$centres
    core$spread <- last$spread
    core$class_rule <- last$class_rule
  }
  # ord writes the test rows' classes only for the neighbour route; the
  # discriminant classes come from the same matrices that predict() uses, on
  # the test rows as the fit left them (missing entries replaced).
  if (!is.null(held)) {
    decided <- if (method == "knn") fitted$predictions
               else classify_by_discriminant(core, matrix(fitted$test, nrow = test$n, byrow = TRUE)[, c(1L, 1L + model),
                                                                                                drop = FALSE], K)
    test$predicted <- factor(classes[decided + 1L], levels = classes)
  }

  structure(list(
    call = call, terms = tt, inputs = inputs, method = method, classes = classes, variables = variables,
    model = names(variables)[model], entered = names(variables)[entered], marked = names(variables)[marked],
    stopped_early = last$final_size < last$chosen_size,
    size = last$chosen_size, k = if (method == "knn") core$k, k_candidates = settings$k, folds = last$folds,
    dims = if (method == "knn") NCOL(core$scores), cv = cv, cv_se = cv_se, cv_dims = cv_dims,
    cv_error = chosen_cv_error(last), choice = choice,
    confusion = confusion, test = test, priors = settings$prior$probabilities,
    prior = settings$prior$name,
    settings = settings[c("ridge", "improvement", "permute", "permute_tail", "once_out", "rule")],
    n = length(order), dropped = dropped, row_names = row_names, core = core),
    class = "zelmor")
}

# The standard error of each cell of the cross-validation table: the
# standard deviation of the folds' error rates over the square root of the
# fold count (NA with one fold).
cv_standard_errors <- function(tables, rows, names) {
  matrix(apply(tables[rows, , , drop = FALSE], 1:2, fold_standard_error), length(rows), dim(tables)[2L],
         dimnames = names)
}

# The share of a confusion matrix off its diagonal.
error_rate <- function(confusion) 1 - sum(diag(confusion)) / sum(confusion)

# Each class's share of the training rows (classes coded 0 .. K - 1): the
# prior of a discriminant fit without priors, as of its own classification.
class_shares <- function(codes, K) as.vector(tabulate(as.integer(codes) + 1L, K)) / length(codes)
