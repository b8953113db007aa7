# What a numeric predictor's units, values beyond its training range and the
# class priors do to a fit and its predictions.

units_data <- local({
  set.seed(21)
  n <- 160
  d <- data.frame(x = runif(n), z = rnorm(n), f = factor(sample(c("u", "v", "w"), n, TRUE)))
  d$y <- factor(ifelse(d$x + 0.4 * d$z + 0.3 * (d$f == "u") + rnorm(n, sd = 0.25) > 0.8, "p", "q"))
  d
})

test_that("a fit does not depend on the units of a numeric predictor, on both routes", {
  new <- units_data[1:40, ]
  new$x <- new$x * 1.5 - 0.2   # some beyond the training range
  for (method in c("knn", "discriminant")) {
    set.seed(5)
    base <- zelmor(y ~ ., units_data, method = method, progress = FALSE)
    for (s in c(1e-300, 1e-100, 1e-6, 1e-4, 0.37, 3, 1e6, 1e100, 1e300)) {
      scaled <- transform(units_data, x = x * s)
      set.seed(5)
      fit <- zelmor(y ~ ., scaled, method = method, progress = FALSE)
      label <- sprintf("%s, x times %g", method, s)
      expect_identical(fit$entered, base$entered, label = label)
      expect_identical(fit$model, base$model, label = label)
      expect_identical(c(fit$size, fit$k), c(base$size, base$k), label = label)
      expect_identical(fit$cv, base$cv, label = label)
      expect_identical(fit$choice, base$choice, label = label)
      expect_identical(fitted(fit), fitted(base), label = label)
      expect_identical(predict(fit, transform(new, x = x * s)), predict(base, new), label = label)
      expect_equal(predict(fit, transform(new, x = x * s), type = "prob"), predict(base, new, type = "prob"),
                   tolerance = 1e-9, label = label)
      # knots in the data's units, their scores per unit of it
      expect_equal(fit$variables$x$knots / s, base$variables$x$knots, tolerance = 1e-12, label = label)
      if ("x" %in% fit$model)
        expect_equal(unname(scores(fit)$x * s), unname(scores(base)$x), tolerance = 1e-9, label = label)
      expect_equal(fit$variables$x$substitute / s, base$variables$x$substitute, tolerance = 1e-12, label = label)
    }
  }
})

test_that("whole-numbered data times a whole number, or any data times a power of two, fit the same to the bit", {
  set.seed(8)
  n <- 150
  d <- data.frame(a = sample(0:12, n, TRUE), b = sample(40:160, n, TRUE), w = round(rnorm(n), 2))
  d$y <- factor(ifelse(d$a / 6 + d$b / 60 + rnorm(n, sd = 0.5) > 3, "p", "q"))
  for (method in c("knn", "discriminant")) {
    set.seed(5)
    base <- zelmor(y ~ ., d, method = method, progress = FALSE)
    for (s in c(3, 7, 1000, 2^-30, 2^30)) {
      # decimals keep their products exact only under powers of two
      scaled <- transform(d, a = a * s, b = b * s, w = if (log2(s) %% 1 == 0) w * s else w)
      set.seed(5)
      fit <- zelmor(y ~ ., scaled, method = method, progress = FALSE)
      label <- sprintf("%s, times %g", method, s)
      for (part in c("entered", "size", "k", "cv", "choice"))
        expect_identical(fit[[part]], base[[part]], label = paste(label, part))
      expect_identical(predict(fit, type = "prob"), predict(base, type = "prob"), label = label)
    }
  }
})

test_that("a constant numeric predictor is dropped with a warning; none left is an error", {
  d <- transform(units_data, k = 2.5)
  expect_warning(fit <- zelmor(y ~ ., d, k = 3, folds = 3, progress = FALSE),
                 "zelmor: predictor 'k' has the one value 2.5 in every training row; dropped", fixed = TRUE)
  expect_false("k" %in% names(fit$variables))
  expect_length(predict(fit, d[1:3, ]), 3L)
  d$k[1:5] <- NA   # missing values do not make it vary
  expect_warning(zelmor(y ~ x + k, d, k = 3, folds = 3, progress = FALSE), "predictor 'k' has the one value 2.5")
  expect_error(suppressWarnings(zelmor(y ~ k, d, k = 3, folds = 3, progress = FALSE)),
               "zelmor: every predictor is constant in the training rows", fixed = TRUE)
})

test_that("a new value beyond the training range scores as the nearest end of it, on both routes", {
  set.seed(4)
  d <- data.frame(x = c(runif(40, 0, 1), runif(40, 2, 3)), y = factor(rep(c("a", "b"), each = 40)))
  far <- c(3.5, 5, 10, 100, 1e10)
  new <- data.frame(x = c(far, -far + 2.5))
  expected <- factor(rep(c("b", "a"), each = length(far)), levels = c("a", "b"))
  for (method in c("knn", "discriminant")) {
    for (knots in 1:3) {
      fit <- zelmor(y ~ x, d, k = 3, folds = 5, knots = knots, method = method, progress = FALSE)
      label <- sprintf("%s, %d knots", method, knots)
      expect_identical(unname(predict(fit, new)), expected, label = label)
      ends <- predict(fit, data.frame(x = rep(rev(range(d$x)), each = length(far))), type = "prob")
      expect_equal(predict(fit, new, type = "prob"), ends, ignore_attr = TRUE, label = label)
      # test rows beyond the range too
      held <- zelmor(y ~ x, d, k = 3, folds = 5, knots = knots, method = method, progress = FALSE,
                     test = transform(new, y = expected))
      expect_identical(held$test$predicted, expected, label = label)
    }
  }
})

test_that("a larger prior makes its class more likely, on both routes, for classes and probabilities", {
  set.seed(9)
  n <- c(no = 240, yes = 120)
  d <- data.frame(x = c(rnorm(n[["no"]]), rnorm(n[["yes"]], 1)), w = rnorm(sum(n)),
                  y = factor(rep(names(n), n)))
  new <- data.frame(x = seq(-2, 3, length.out = 200), w = rnorm(200))
  yes_share <- function(fit) {
    c(class = mean(predict(fit, new) == "yes"), prob = mean(predict(fit, new, type = "prob")[, "yes"]))
  }
  for (method in c("knn", "discriminant")) {
    fit <- function(prior) {
      set.seed(2)
      zelmor(y ~ ., d, k = 15, folds = 5, prior = prior, method = method, progress = FALSE)
    }
    plain <- yes_share(fit("frequencies"))
    expect_identical(yes_share(fit("none")), plain, label = method)
    more <- yes_share(fit(c(no = 1, yes = 9)))
    fewer <- yes_share(fit(c(no = 9, yes = 1)))
    equal <- yes_share(fit("equal"))
    expect_identical(yes_share(fit(c(no = 0.5, yes = 0.5))), equal, label = method)
    # a prior in any units: only the ratios count
    expect_identical(yes_share(fit(c(no = 1e308, yes = 1e308))), equal, label = method)
    # (these divide to priors that differ from 1/10 and 9/10 in their last bit)
    expect_equal(yes_share(fit(c(yes = 9e-300, no = 1e-300))), more, tolerance = 1e-12, label = method)
    # the rarer class gains with equal priors, more with a large one
    for (what in c("class", "prob")) {
      label <- sprintf("%s, %s", method, what)
      expect_lt(fewer[[what]], plain[[what]], label = label)
      expect_lt(plain[[what]], equal[[what]], label = label)
      expect_lt(equal[[what]], more[[what]], label = label)
    }
  }
})

test_that("the folds measure the error in the prior's population: at the default k a prior moves the classes", {
  # Judged in the training mix, a prior far from it makes every k but 1 look
  # worse, and at k = 1 the prior has no say.
  data_of <- function(seed, n = 200) {
    set.seed(seed)
    x <- rnorm(n)
    data.frame(x = x, w = rnorm(n), y = factor(ifelse(x + rnorm(n) > 1.2, "yes", "no"), levels = c("no", "yes")))
  }
  for (method in c("knn", "discriminant")) {
    for (seed in 1:4) {
      d <- data_of(seed)
      fit <- function(prior, ...) {
        set.seed(1)
        zelmor(y ~ ., d, prior = prior, method = method, progress = FALSE, ...)
      }
      label <- sprintf("%s, seed %d", method, seed)
      plain <- fit("frequencies")
      more <- fit(c(no = 1, yes = 9))
      expect_gt(mean(predict(more, d) == "yes"), mean(predict(plain, d) == "yes") + 0.2, label = label)
      if (method == "knn") expect_gt(more$k, 1L, label = label)
    }
  }
  set.seed(5)
  d <- data_of(5)
  expect_gt(mean(predict(zelmor(y ~ ., d, prior = c(no = 1, yes = 9), members = 5, progress = FALSE), d) == "yes"),
            mean(predict(zelmor(y ~ ., d, members = 5, progress = FALSE), d) == "yes") + 0.2)
})

test_that("a prior equal to the training frequencies is the default's fit", {
  d <- data.frame(x = c(rnorm(70), rnorm(30, 1)), f = factor(rep(c("u", "v", "u", "w"), 25)),
                  y = factor(rep(c("no", "yes"), c(70, 30))))
  for (prior in list(c(no = 0.7, yes = 0.3), table(d$y), c(yes = 3, no = 7))) {
    set.seed(3)
    plain <- zelmor(y ~ ., d, progress = FALSE)
    set.seed(3)
    given <- zelmor(y ~ ., d, prior = prior, progress = FALSE)
    expect_identical(given$prior, "given")
    given$call <- plain$call
    given$prior <- plain$prior
    expect_identical(given, plain)
  }
})

test_that("the vote weighs each class by its prior over its training share", {
  set.seed(9)
  d <- data.frame(x = rnorm(90), y = factor(rep(c("a", "b", "c"), c(45, 30, 15))))
  prior <- c(a = 0.2, b = 0.3, c = 0.5)
  fit <- zelmor(y ~ x, d, k = 5, folds = 3, prior = prior, method = "knn", progress = FALSE)
  expect_identical(fit$core$prior_code, 3L)
  weights <- 1 / fit$core$priors
  expect_equal(weights / sum(weights), (prior / c(45, 30, 15)) / sum(prior / c(45, 30, 15)), ignore_attr = TRUE)
  expect_identical(zelmor(y ~ x, d, k = 5, folds = 3, method = "knn", progress = FALSE)$core$prior_code, 4L)
})
