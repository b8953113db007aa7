# The classifiers of the accuracy benchmark. Every fitter takes the training
# frame, the test frame, the response name and a list of options, and returns
# the predicted classes of the test rows (a factor or a character vector),
# with the class probabilities (test rows x classes, columns named by class)
# as its attribute "prob" where the method gives them.

`%||%` <- function(a, b) if (is.null(a)) b else a

predictor_names <- function(train, response) setdiff(names(train), response)

# Training mean of a numeric predictor, training mode of any other; used by
# the peers that cannot take missing values, for training and test rows alike.
impute_like_training <- function(train, test, vars) {
  for (v in vars) {
    x <- train[[v]]
    if (!anyNA(x) && !anyNA(test[[v]])) next
    if (is.numeric(x)) {
      fill <- mean(x, na.rm = TRUE)
      if (is.nan(fill)) fill <- 0
    } else {
      counts <- table(x)
      fill <- names(counts)[which.max(counts)]
      if (is.logical(x)) fill <- as.logical(fill)
    }
    train[[v]][is.na(train[[v]])] <- fill
    test[[v]][is.na(test[[v]])] <- fill
  }
  list(train = train, test = test)
}

# Numeric matrices for knn and lda: a factor, ordered factor or logical becomes
# one indicator column per training level; every column is centred and scaled
# with the training mean and sd, and columns constant in training are dropped.
encode_numeric <- function(train, test, vars) {
  columns <- function(frame, v, levels) {
    x <- frame[[v]]
    if (is.numeric(x)) return(matrix(as.double(x), ncol = 1, dimnames = list(NULL, v)))
    x <- as.character(x)
    m <- vapply(levels, function(l) as.double(x == l), double(length(x)))
    matrix(m, nrow = length(x), dimnames = list(NULL, paste0(v, ".", levels)))
  }
  level_sets <- lapply(vars, function(v) {
    x <- train[[v]]
    if (is.numeric(x)) NULL else if (is.factor(x)) levels(x) else sort(unique(as.character(x)))
  })
  build <- function(frame) do.call(cbind, Map(function(v, l) columns(frame, v, l), vars, level_sets))
  xtr <- build(train)
  xte <- build(test)
  centre <- colMeans(xtr)
  spread <- apply(xtr, 2, sd)
  keep <- is.finite(spread) & spread > 1e-12
  xtr <- scale(xtr[, keep, drop = FALSE], centre[keep], spread[keep])
  xte <- scale(xte[, keep, drop = FALSE], centre[keep], spread[keep])
  list(train = unclass(xtr), test = unclass(xte))
}

majority_class <- function(y, n) rep(names(which.max(table(y))), n)

fit_knn <- function(train, test, response, options) {
  vars <- predictor_names(train, response)
  filled <- impute_like_training(train, test, vars)
  x <- encode_numeric(filled$train, filled$test, vars)
  y <- train[[response]]
  if (ncol(x$train) == 0) return(majority_class(y, nrow(test)))
  grid <- options$k %||% c(1, 3, 5, 7, 9, 11, 15, 21, 31)
  grid <- grid[grid < nrow(x$train)]
  run <- function(x) {
    loo <- vapply(grid, function(k) mean(class::knn.cv(x$train, y, k = k) != y), double(1))
    class::knn(x$train, x$test, y, k = grid[which.min(loo)])
  }
  # class::knn gives up when more than about a thousand training rows tie at
  # the k-th distance, as they do on categorical data with few distinct
  # records; a jitter far below any real difference then breaks the ties at
  # random, which is what knn does with ties in the vote.
  tryCatch(run(x), error = function(e) {
    if (!grepl("too many ties", conditionMessage(e))) stop(e)
    jitter <- function(m) m + runif(length(m), -1e-6, 1e-6)
    structure(run(list(train = jitter(x$train), test = jitter(x$test))), note = "ties jittered")
  })
}

# MASS::lda on the encoded columns, after dropping the columns that are
# (nearly) constant within classes or linearly dependent on earlier ones:
# lda refuses the first and warns about the second.
fit_lda <- function(train, test, response, options) {
  vars <- predictor_names(train, response)
  filled <- impute_like_training(train, test, vars)
  x <- encode_numeric(filled$train, filled$test, vars)
  y <- droplevels(train[[response]])
  if (ncol(x$train) > 0) {
    means <- rowsum(x$train, y) / as.vector(table(y))
    within <- x$train - means[as.integer(y), , drop = FALSE]
    keep <- which(apply(within, 2, sd) > 1e-3)
    q <- qr(within[, keep, drop = FALSE], tol = 1e-7)
    keep <- sort(keep[q$pivot[seq_len(q$rank)]])
    x$train <- x$train[, keep, drop = FALSE]
    x$test <- x$test[, keep, drop = FALSE]
  }
  if (ncol(x$train) == 0) return(majority_class(y, nrow(test)))
  fit <- MASS::lda(x$train, y)
  out <- predict(fit, x$test)
  structure(out$class, prob = out$posterior)
}

# rpart with its own handling of missing values (surrogate splits), pruned to
# the complexity with the lowest cross-validated error.
fit_rpart <- function(train, test, response, options) {
  fit <- rpart::rpart(reformulate(predictor_names(train, response), response),
                      data = train, method = "class")
  cp <- fit$cptable
  fit <- rpart::prune(fit, cp = cp[which.min(cp[, "xerror"]), "CP"])
  structure(predict(fit, test, type = "class"), prob = predict(fit, test, type = "prob"))
}

# zelmor as an R user calls it: a formula, the training frame, options as
# given, then predict() on the test frame.
fit_zelmor <- function(train, test, response, options) {
  ns <- asNamespace("zelmor")
  if (!exists("zelmor", envir = ns, inherits = FALSE))
    stop("the installed zelmor has no zelmor() yet")
  fit <- do.call(get("zelmor", envir = ns),
                 c(list(reformulate(predictor_names(train, response), response), data = train),
                   options))
  # an ensemble notes its out-of-bag error, which the report sets beside its test error
  if (inherits(fit, "zelmor_ensemble"))
    return(structure(predict(fit, test), prob = predict(fit, test, type = "prob"),
                     note = sprintf("oob %.6f", fit$oob$error)))
  kept <- fit$choice[fit$choice$kept, ]
  passed <- sum(!fit$choice$sound)
  structure(predict(fit, test), prob = predict(fit, test, type = "prob"),
            note = paste(c(if (nrow(fit$choice) > 1) sprintf("kept %s %s knots", kept$method, kept$knots),
                           if (passed) "unsound discriminant passed over"), collapse = ", "))
}

# randomForest with its defaults (500 trees), given the data as zelmor gets
# it: logical and character columns become factors of the training levels,
# and missing values the training mean or mode (randomForest takes none).
fit_forest <- function(train, test, response, options) {
  vars <- predictor_names(train, response)
  for (v in vars) {
    x <- train[[v]]
    if (!(is.logical(x) || is.character(x))) next
    levels <- if (is.logical(x)) c("FALSE", "TRUE") else sort(unique(x[!is.na(x)]))
    train[[v]] <- factor(as.character(x), levels = levels)
    test[[v]] <- factor(as.character(test[[v]]), levels = levels)
  }
  filled <- impute_like_training(train, test, vars)
  fit <- randomForest::randomForest(x = filled$train[vars], y = droplevels(train[[response]]))
  structure(predict(fit, filled$test[vars]), prob = unclass(predict(fit, filled$test[vars], type = "prob")))
}

# Log loss and Brier score of class probabilities (rows x classes, columns
# named by class; a class without a column has probability 0) against the
# true classes: the mean of -log P(true class), that probability held to at
# least 1e-15 so that one confident mistake does not make the mean infinite,
# and the mean over rows of the squared distance to the true class's
# indicator.  NA without probabilities.
probability_scores <- function(prob, truth, classes) {
  if (is.null(prob)) return(c(logloss = NA_real_, brier = NA_real_))
  P <- matrix(0, length(truth), length(classes), dimnames = list(NULL, classes))
  P[, colnames(prob)] <- as.matrix(prob)
  own <- P[cbind(seq_along(truth), match(truth, classes))]
  indicator <- outer(truth, classes, "==")
  c(logloss = -mean(log(pmax(own, 1e-15))), brier = mean(rowSums((P - indicator)^2)))
}

# The methods the benchmark knows: a fitter with its options. The zelmor
# variants beyond the first measure the choices behind its defaults.
accuracy_methods <- list(
  zelmor = list(fitter = fit_zelmor, options = list()),
  knn = list(fitter = fit_knn, options = list()),
  lda = list(fitter = fit_lda, options = list()),
  rpart = list(fitter = fit_rpart, options = list()),
  # the ensemble with its recommended member count (and the default fraction)
  ensemble = list(fitter = fit_zelmor, options = list(members = 25)),
  forest = list(fitter = fit_forest, options = list()),
  # the defaults before: one route, three knots, a positive improvement
  z.old = list(fitter = fit_zelmor, options = list(method = "knn", knots = 3, improvement = 0.001)),
  # one route at a time, with the new improvement 0
  z.knn3 = list(fitter = fit_zelmor, options = list(method = "knn", knots = 3)),
  z.disc3 = list(fitter = fit_zelmor, options = list(method = "discriminant", knots = 3)),
  # both routes, one knot count
  z.auto3 = list(fitter = fit_zelmor, options = list(knots = 3)),
  # the size (and k) by the one-standard-error rule, and by the smallest error
  z.1se = list(fitter = fit_zelmor, options = list(rule = "1se")),
  z.min = list(fitter = fit_zelmor, options = list(rule = "min")),
  # the default k grid reaching sqrt(rows) / reach (rows of a fold's training part)
  z.kg2 = list(fitter = function(train, test, response, options)
    fit_zelmor(train, test, response, list(k = zelmor:::k_grid(nrow(train) - nrow(train) %/% 10L, 2))),
    options = list()),
  z.kg1 = list(fitter = function(train, test, response, options)
    fit_zelmor(train, test, response, list(k = zelmor:::k_grid(nrow(train) - nrow(train) %/% 10L, 1))),
    options = list()),
  # the defaults with a wider k grid, like the knn peer's
  z.k31 = list(fitter = fit_zelmor, options = list(k = c(1, 3, 5, 7, 9, 15, 21, 31))),
  # the knot counts in the former order of preference, and three of them
  z.k13 = list(fitter = fit_zelmor, options = list(knots = c(1, 3))),
  z.k123 = list(fitter = fit_zelmor, options = list(knots = c(1, 2, 3))),
  # wider grids of knot counts, the larger preferred on a tie
  z.k321 = list(fitter = fit_zelmor, options = list(knots = c(3, 2, 1))),
  z.k531 = list(fitter = fit_zelmor, options = list(knots = c(5, 3, 1))),
  # the defaults with five folds, and with a smaller and a larger ridge
  z.f5 = list(fitter = fit_zelmor, options = list(folds = 5)),
  z.r001 = list(fitter = fit_zelmor, options = list(ridge = 0.001)),
  z.r1 = list(fitter = fit_zelmor, options = list(ridge = 0.1)),
  # one score dimension judged by the largest eigenvalue (the defaults before
  # score dimensions and the chance criterion), and each change alone
  z.d1 = list(fitter = fit_zelmor, options = list(dims = 1, criterion = "largest")),
  z.d1c = list(fitter = fit_zelmor, options = list(dims = 1)),
  z.dl = list(fitter = fit_zelmor, options = list(criterion = "largest")),
  # the neighbour route alone with the new defaults
  z.knn = list(fitter = fit_zelmor, options = list(method = "knn")),
  # the folds trying every score dimension (the defaults before the cap of
  # three), at most two, and at most four
  z.dall = list(fitter = fit_zelmor, options = list(dims = Inf)),
  z.dc2 = list(fitter = fit_zelmor, options = list(dims = 2)),
  z.dc4 = list(fitter = fit_zelmor, options = list(dims = 4))
)
