# The R layer's fit: the folds, its own choice of size and k, then the final
# run, all through zelmor_fit.  With the smallest pooled error as the rule it
# is ord's fit in one call, to the bit.

# The records and settings that zelmor() would hand the core.
entry_inputs <- function(d, y, knots = 3, method = "knn", ...) {
  variables <- zelmor:::describe_variables(d, knots)
  records <- zelmor:::encode_records(variables, d, as.integer(y) - 1L, "data")
  classes <- levels(y)
  settings <- list(k = c(1L, 3L, 5L), folds = 4L, ridge = 0.01, improvement = 0, permute = 0L, permute_tail = 1L,
                   once_out = FALSE, prior = zelmor:::prior_setting("none", classes))
  settings[names(list(...))] <- list(...)
  list(records = records, variables = variables, settings = zelmor:::route_settings(settings, method))
}

# ord on the same arguments, and what its fit kept.
fit_through_ord <- function(inputs) {
  args <- zelmor:::fit_arguments(inputs$records, NULL, inputs$variables, inputs$settings, 0L)
  res <- zelmor:::core_output(0L, do.call(.C, c(list("ord"), args, NAOK = TRUE, PACKAGE = "zelmor")))$value
  res$last <- .Call("zelmor_last_fit", PACKAGE = "zelmor")
  res
}

entry_problem <- function(n, seed) {
  set.seed(seed)
  d <- data.frame(a = rnorm(n), b = factor(sample(letters[1:3], n, TRUE)),
                  o = factor(sample(1:4, n, TRUE), ordered = TRUE), z = runif(n))
  y <- factor(ifelse(d$a + (d$b == "a") + 0.3 * as.integer(d$o) + rnorm(n, sd = 0.7) > 1.2, "u", "v"))
  d$a[sample(n, 8)] <- NA
  list(d = d, y = y)
}

test_that("the folds, the R layer's choice and the final run are ord's fit", {
  p <- entry_problem(120, 5)
  # the discriminant route at ord's class rule, the pooled spread
  cases <- list(list(), list(method = "discriminant", class_rule = 0L), list(improvement = 10), list(folds = 1L),
                list(once_out = TRUE, improvement = 0.05))
  for (case in cases) {
    inputs <- do.call(entry_inputs, c(list(p$d, p$y), case))
    by_ord <- fit_through_ord(inputs)
    ours <- zelmor:::run_fit(inputs$records, NULL, inputs$variables, inputs$settings, 0L)
    for (part in c("C", "phi", "predictions", "k", "misclass", "priors", "status"))
      expect_identical(ours[[part]], by_ord[[part]], label = paste(part, deparse(case)))
    expect_identical(ours$training, matrix(by_ord$training, nrow(inputs$records), byrow = TRUE))
    expect_identical(ours$last[names(by_ord$last)], by_ord$last, label = deparse(case))
    if (identical(case$method, "discriminant")) expect_identical(by_ord$last$class_rule[1:2], c(0, 1))
    # the folds' own tables add up to the pooled one
    tables <- ours$last$fold_tables
    expect_identical(Reduce(`+`, lapply(seq_len(dim(tables)[3L]), function(f) matrix(tables[, , f], nrow(tables)))),
                     by_ord$last$xval)
  }
})
