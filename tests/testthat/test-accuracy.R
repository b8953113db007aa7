# What a fit gives without tuning: the defaults, the choice of route and of
# knot count, and a final model that is the one cross-validation measured.

# A ring in two numeric variables, which additive knot scores follow and a
# linear discriminant cannot; and the crabs' species and sex from five
# measurements of one size, which the discriminant dimensions separate far
# better than one score per knot does.
accuracy_cases <- local({
  set.seed(1)
  n <- 150
  ring <- data.frame(x1 = rnorm(n), x2 = rnorm(n))
  ring$y <- factor(ifelse(ring$x1^2 + ring$x2^2 > 1.4, "out", "in"))
  crabs <- MASS::crabs
  crabs <- data.frame(y = interaction(crabs$sp, crabs$sex), crabs[, c("FL", "RW", "CL", "CW", "BD")])
  list(ring = ring, crabs = crabs)
})

fit_with_seed <- function(seed, data, ..., folds = 5) {
  set.seed(seed)
  zelmor(y ~ ., data, folds = folds, progress = FALSE, ...)
}

test_that("the defaults are the documented ones", {
  expected <- list(k = NULL, folds = 10, knots = quote(c(3, 1)), ridge = 0.01, improvement = 0,
                   permute = 0, permute_tail = 1, prior = "frequencies", method = quote(c("auto", "knn", "discriminant")),
                   once_out = FALSE, shuffle = TRUE)
  expect_identical(formals(zelmor:::zelmor.default)[names(expected)], expected)
  # and the help pages' usage shows exactly the functions' arguments and defaults
  expect_length(tools::codoc("zelmor", lib.loc = dirname(system.file(package = "zelmor"))), 0L)
})

test_that("the default k grid grows with the rows a classification draws on", {
  grid <- function(rows) zelmor:::k_grid(rows, zelmor:::default_k_reach)
  expect_identical(grid(5), c(1, 3, 5))
  expect_identical(grid(1500), c(1, 3, 5, 7, 9))
  expect_identical(grid(18000), c(1, 3, 5, 7, 9, 15, 21, 31))
  expect_identical(grid(90000), c(1, 3, 5, 7, 9, 15, 21, 31, 51, 71))
  expect_identical(max(grid(1e9)), 1001)
  # small data: the grid within the rows outside a fold
  fit <- zelmor(Species ~ ., iris[c(1:4, 51:54, 101:104), ], folds = 2, method = "knn")
  expect_identical(fit$k_candidates, c(1L, 3L, 5L))
})

test_that("method \"auto\" keeps the route with the lower cross-validated error, and reports each route's own", {
  cases <- list(list(data = "ring", knots = 3, winner = "knn"),
                list(data = "crabs", knots = 3, winner = "discriminant"))
  for (case in cases) {
    data <- accuracy_cases[[case$data]]
    auto <- fit_with_seed(7, data = data, knots = case$knots)
    single <- lapply(c(knn = "knn", discriminant = "discriminant"),
                     function(m) fit_with_seed(7, data = data, knots = case$knots, method = m))
    info <- paste(case$data, "kept", auto$method)
    expect_identical(auto$choice$method, c("knn", "discriminant"))
    expect_identical(auto$choice$cv_error, unname(vapply(single, function(f) f$cv_error, 1)), info = info)
    expect_identical(auto$method, case$winner, info = info)
    expect_identical(auto$choice$kept, auto$choice$method == case$winner)
    expect_lt(min(auto$choice$cv_error), max(auto$choice$cv_error))
    kept <- single[[case$winner]]
    expect_identical(auto$cv, kept$cv)
    expect_identical(auto$confusion, kept$confusion)
    expect_identical(predict(auto), predict(kept))

    out <- capture.output(print(auto))
    expect_match(out, sprintf("^  %s +[0-9.]+ +kept$", case$winner), all = FALSE)
    expect_match(capture.output(print(summary(auto))), "Candidates fitted on the same folds", fixed = TRUE,
                 all = FALSE)
  }
})

test_that("a knot-count vector keeps the best count, the first on a tie, and says which", {
  ring <- accuracy_cases$ring
  both <- fit_with_seed(3, data = ring, knots = c(1, 3), method = "knn")
  one <- fit_with_seed(3, data = ring, knots = 1, method = "knn")
  three <- fit_with_seed(3, data = ring, knots = 3, method = "knn")
  expect_identical(both$choice$knots, c(1L, 3L))
  expect_identical(both$choice$cv_error, c(one$cv_error, three$cv_error))
  expect_lt(three$cv_error, one$cv_error)
  expect_identical(both$choice$kept, c(FALSE, TRUE))
  expect_identical(both$variables$x1$knots, three$variables$x1$knots)
  expect_identical(both$core$scores, three$core$scores)
  expect_match(capture.output(print(both)), "^  knn, 3 knots +[0-9.]+ +kept$", all = FALSE)

  # without numeric predictors every count gives the same fit: one fit per route, the first count
  cat_only <- data.frame(y = ring$y, x1 = cut(ring$x1, 4), x2 = cut(ring$x2, 4))
  tie <- fit_with_seed(3, data = cat_only, knots = c(3, 1))
  expect_identical(tie$choice$method, c("knn", "discriminant"))
  expect_identical(tie$choice$knots, c(3L, 3L))
  expect_match(capture.output(print(tie)), sprintf("^  %s +[0-9.]+ +kept$", tie$method), all = FALSE)
  expect_error(fit_with_seed(3, data = ring, knots = c(1, 0)),
               "'knots' must be whole numbers of at least 1 or a named list of knots, not c(1, 0)", fixed = TRUE)
})

test_that("set.seed() reproduces an auto fit with permutations; the neighbour route draws first", {
  ring <- accuracy_cases$ring
  a <- fit_with_seed(11, data = ring, permute = 9, permute_tail = 3)
  b <- fit_with_seed(11, data = ring, permute = 9, permute_tail = 3)
  expect_identical(a$choice, b$choice)
  expect_identical(a$cv, b$cv)
  expect_identical(predict(a), predict(b))
  knn_alone <- fit_with_seed(11, data = ring, permute = 9, permute_tail = 3, method = "knn")
  expect_identical(a$choice$cv_error[a$choice$method == "knn"], knn_alone$choice$cv_error)
})

test_that("the final neighbour model is the one cross-validation measured", {
  # one fold: cross-validation and the final classification both classify
  # every training row by all the others with the same model
  for (data in accuracy_cases) {
    f <- fit_with_seed(5, data, folds = 1, method = "knn", knots = 3, k = c(3, 5))
    expect_equal(f$cv_error, 1 - sum(diag(f$confusion)) / sum(f$confusion))
  }
})

test_that("a route without a measured error, or with a broken scaling, is passed over", {
  # pure noise and a strict permutation test: the first fold adds no variable
  set.seed(1)
  noise <- data.frame(a = factor(sample(letters[1:3], 60, TRUE)), b = factor(sample(letters[1:3], 60, TRUE)),
                      y = factor(rep(c("p", "q"), 30)))
  set.seed(1)
  empty <- zelmor(y ~ a + b, noise, method = "knn", permute = 19, permute_tail = 1, folds = 5, k = 1:3,
                  progress = FALSE)
  expect_true(is.na(empty$cv_error))
  expect_match(capture.output(print(empty)), "No variable entered the model", fixed = TRUE, all = FALSE)

  keep <- zelmor:::kept_candidate
  cases <- list(list(errors = c(0.2, 0.1), sound = c(TRUE, TRUE), kept = 2L),
                list(errors = c(0.1, 0.1), sound = c(TRUE, TRUE), kept = 1L),
                list(errors = c(NA, 0.3), sound = c(TRUE, TRUE), kept = 2L),
                list(errors = c(0.2, 0.05), sound = c(TRUE, FALSE), kept = 1L),
                list(errors = c(NA, NA), sound = c(TRUE, TRUE), kept = 1L))
  for (case in cases) expect_identical(keep(case$errors, case$sound), case$kept, info = deparse(case))
  sound <- zelmor:::discriminant_is_sound
  expect_true(sound(list(eigenvalues = c(0.2, 0.7, 1))))
  expect_false(sound(list(eigenvalues = c(43.3, 163319.7))))
  expect_false(sound(list(eigenvalues = c(NaN, 0.5, 1))))
})
