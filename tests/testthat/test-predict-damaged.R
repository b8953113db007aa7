# Fit objects changed after zelmor() made them: predict() and every other
# function that reads a fit name what is wrong before they read any of it.

knn_fit <- local({
  set.seed(6)
  d <- iris
  d$petals <- cut(d$Petal.Length, c(0, 2, 5, 7))
  # all three variables enter when judged by their largest eigenvalue
  zelmor(Species ~ Sepal.Width + Petal.Width + petals, d, k = c(1, 3), folds = 5, method = "knn",
         criterion = "largest", progress = FALSE)
})
discriminant_fit <- local({
  set.seed(6)
  zelmor(Species ~ ., iris, folds = 5, method = "discriminant", progress = FALSE)
})

damaged <- function(fit, change) {
  fit$core <- within(fit$core, eval(change))
  fit
}

# Every function that reads a fit, each refusing a damaged one.
readers <- function(fit, new) {
  list(predict = function() predict(fit), predict_new = function() predict(fit, new),
       fitted = function() fitted(fit), scores = function() scores(fit), print = function() print(fit),
       summary = function() summary(fit), nobs = function() nobs(fit), formula = function() formula(fit),
       plot = function() {
         grDevices::pdf(NULL)
         on.exit(grDevices::dev.off())
         plot(fit, which = "scores")
       })
}

expect_refused <- function(fit, new, fault, label) {
  for (reader in names(readers(fit, new)))
    expect_error(readers(fit, new)[[reader]](), paste0(" is not a sound zelmor fit: ", fault), fixed = TRUE,
                 label = paste(label, "in", reader))
}

test_that("a damaged fit gets one clean error naming what is wrong", {
  new <- iris[c(1, 70, 140), ]
  new$petals <- cut(new$Petal.Length, c(0, 2, 5, 7))
  cat_var <- names(Filter(function(v) v$type != -5L, knn_fit$variables[knn_fit$model]))[1]
  expect_false(is.na(cat_var))
  cases <- list(
    list(knn_fit, quote(scores <- scores[-1]), "its scores ('scores') hold 8 values where its offsets and counts need 9"),
    list(knn_fit, quote(offsets[3] <- offsets[3] + 5L), "its scores ('scores') hold 9 values where its offsets and counts need 14"),
    list(knn_fit, quote(offsets[1] <- -1L), "its offsets ('offsets') must be"),
    list(knn_fit, quote(knots <- knots[-1]), "its knots ('knots') must be"),
    list(knn_fit, quote(knots[1] <- NA), "its knots ('knots') must be"),
    list(knn_fit, quote(counts[1] <- counts[1] + 1L), "its category and knot counts ('counts') do not match"),
    list(knn_fit, quote(types <- rep(-1L, length(types))), "its variable types ('types') do not match"),
    list(knn_fit, quote(records <- records[-1, ]), "its row order ('order') is not an order of its 149"),
    list(knn_fit, quote(records <- records[, -2]), "its training records must be a matrix"),
    list(knn_fit, quote(records[3, 1] <- 3), "its training records hold a class outside 0 .. 2"),
    list(knn_fit, quote(substitutes <- substitutes[-1]), "its substitutes ('substitutes')"),
    list(knn_fit, quote(k <- 150L), "its k must be a whole number from 1 to 149"),
    list(knn_fit, quote(largest_k <- NULL), "its largest k ('largest_k')"),
    list(knn_fit, quote(priors <- priors[1]), "its priors ('priors') must be 3 positive numbers"),
    list(knn_fit, quote(smoothing <- -1), "its smoothing of the vote shares ('smoothing') must be one positive number"),
    list(discriminant_fit, quote(w_inv_m <- w_inv_m[1:2, , drop = FALSE]), "its discriminant coefficients"),
    list(discriminant_fit, quote(eigenvectors <- eigenvectors[, 1:2]), "its eigenvectors must be a finite 3 by 3 matrix"),
    list(discriminant_fit, quote(eigenvalues <- NULL), "its eigenvalues must be 3 finite numbers"),
    list(discriminant_fit, quote(centres <- centres[-1, , drop = FALSE]), "its class centres ('centres') must be a finite 3 by 2 matrix"),
    list(discriminant_fit, quote(spread <- spread[1, 1, drop = FALSE]), "its class spread ('spread') must be a finite 2 by 2 matrix"),
    list(discriminant_fit, quote(class_rule[2] <- 0), "its class rule ('class_rule') must be 17 finite numbers"),
    list(discriminant_fit, quote(class_rule <- class_rule[-1]), "its class rule ('class_rule') must be 17 finite numbers"),
    list(discriminant_fit, quote(dims <- -1L), "its number of discriminant dimensions ('dims') is damaged"),
    # values that are not finite, out of order or out of range
    list(knn_fit, quote(scores[2] <- NaN), "its scores ('scores') are not all finite"),
    list(knn_fit, quote(scores[5] <- -Inf), "its scores ('scores') are not all finite"),
    list(knn_fit, quote(knots[1:2] <- knots[2:1]), "its knots ('knots') must be sorted within each variable"),
    list(knn_fit, quote(records[4, 2] <- -500), "its training records of numeric variables must lie above -99"),
    list(knn_fit, quote(counts[1] <- 2147483647L), "its category and knot counts ('counts') do not match"),
    list(knn_fit, quote(k <- NaN), "its k must be a whole number from 1 to 149"),
    list(discriminant_fit, quote(eigenvectors[1, 2] <- NaN), "its eigenvectors must be a finite 3 by 3 matrix"),
    list(discriminant_fit, quote(w_inv_m[2, 1] <- Inf), "its discriminant coefficients ('w_inv_m') must be a finite"),
    list(discriminant_fit, quote(centres[1, 1] <- NaN), "its class centres ('centres') must be a finite 3 by 2 matrix"),
    list(discriminant_fit, quote(spread[2, 2] <- Inf), "its class spread ('spread') must be a finite 2 by 2 matrix"),
    list(discriminant_fit, quote(eigenvalues[1] <- NaN), "its eigenvalues must be 3 finite numbers"))
  for (case in cases) expect_refused(damaged(case[[1]], case[[2]]), new, case[[3]], deparse(case[[2]]))
  # the parts outside the core
  wrong <- list(
    list(function(f) { f$classes <- f$classes[c(1, 1, 2)]; f }, "its classes must be two or more distinct names"),
    list(function(f) { f$classes <- f$classes[1:2]; f }, "its training records hold a class outside 0 .. 1"),
    list(function(f) { f$method <- "svm"; f }, "its method must be \"knn\" or \"discriminant\""),
    list(function(f) { f$model <- c(f$model, "colour"); f }, "its model names variables that it does not describe"),
    list(function(f) { f$variables[[cat_var]]$levels <- NULL; f }, "the description of a variable is damaged"),
    list(function(f) { f$core <- NULL; f }, "it has no 'core' list"))
  for (case in wrong) expect_refused(case[[1]](knn_fit), new, case[[2]], case[[2]])
  expect_error(predict(damaged(knn_fit, quote(scores <- NULL))), "; fit it again with zelmor()", fixed = TRUE)
})

test_that("a damaged description of a numeric variable, or of what the methods print, is refused everywhere", {
  new <- iris[c(1, 70, 140), ]
  new$petals <- cut(new$Petal.Length, c(0, 2, 5, 7))
  variable <- function(change) function(f) {
    f$variables$Petal.Width <- within(f$variables$Petal.Width, eval(change))
    f
  }
  part <- function(change) function(f) structure(within(unclass(f), eval(change)), class = "zelmor")
  damaged_variable <- "the description of a variable is damaged"
  cases <- list(
    list(variable(quote(shift <- -1)), damaged_variable),
    list(variable(quote(shift <- 1e300)), damaged_variable),
    list(variable(quote(shift <- 0.5)), damaged_variable),
    list(variable(quote(centre <- NaN)), damaged_variable),
    list(variable(quote(centre <- NULL)), damaged_variable),
    list(variable(quote(scale <- 0)), damaged_variable),
    list(variable(quote(scale <- Inf)), damaged_variable),
    list(variable(quote(scale <- -1)), damaged_variable),
    list(variable(quote(range <- rev(range))), damaged_variable),
    list(variable(quote(range <- c(0, NA))), damaged_variable),
    list(variable(quote(knots <- rev(knots))), damaged_variable),
    list(variable(quote(kind <- NULL)), damaged_variable),
    list(part(quote(n <- 10L)), "its number of training rows ('n') must be 150"),
    list(part(quote(dropped <- -1L)), "its count of dropped rows ('dropped') is damaged"),
    list(part(quote(entered <- "colour")), "its variables entered or marked name variables that it does not describe"),
    list(part(quote(stopped_early <- NA)), "its 'stopped_early' must be TRUE or FALSE"),
    list(part(quote(folds <- 0L)), "its number of folds must be a whole number from 1 to 150"),
    list(part(quote(k_candidates <- c(1, 500))), "its candidate k ('k_candidates') must be whole numbers from 1 to 149"),
    list(part(quote(k <- 2L)), "its k must be the core's k, one of its candidates"),
    list(part(quote(cv[1, 1] <- 2)), "its cross-validation table ('cv') must hold an error rate"),
    list(part(quote(cv <- cv[, 1, drop = FALSE])), "its cross-validation table ('cv') must hold an error rate"),
    list(part(quote(size <- -1L)), "its size must be a whole number from 0 to 3"),
    list(part(quote(cv_error <- Inf)), "its cross-validated error ('cv_error') must be a rate"),
    list(part(quote(confusion[1, 2] <- -1)), "its confusion matrix must be a 3 by 3 matrix of counts"),
    list(part(quote(priors <- priors * 2)), "its priors must be 3 positive numbers that sum to 1"),
    list(part(quote(test <- list(n = 0L))), "its test results ('test') are damaged"))
  for (case in cases) expect_refused(case[[1]](knn_fit), new, case[[2]], case[[2]])
  # the sound fits pass every reader
  for (fit in list(knn_fit, discriminant_fit))
    for (reader in readers(fit, new)) expect_no_error(suppressWarnings(capture.output(reader())))
})

test_that("the core refuses a fit whose scores do not reach its offsets", {
  core <- knn_fit$core
  core$scores <- core$scores[1:2]
  expect_error(zelmor:::neighbours_left_out(core, 3L),
               "zelmor: the prediction failed: the core refused the data handed to it; please report it", fixed = TRUE)
})

test_that("damage of any kind in any part is refused everywhere, the check itself never failing", {
  new <- iris[c(1, 70, 140), ]
  new$petals <- cut(new$Petal.Length, c(0, 2, 5, 7))
  core <- function(change) function(f) damaged(f, change)
  variable <- function(name, change) function(f) {
    f$variables[[name]] <- within(f$variables[[name]], eval(change))
    f
  }
  part <- function(change) function(f) structure(within(unclass(f), eval(change)), class = "zelmor")
  damaged_variable <- "the description of a variable is damaged"
  cases <- list(
    # values the check could not read, or could not print
    list(core(quote(knots <- as.character(knots))), "its knots ('knots') must be 6 finite numbers"),
    list(core(quote(offsets[1] <- 1e300)), "its offsets ('offsets') must be 3 whole numbers"),
    list(core(quote(offsets[3] <- .Machine$integer.max)), "its scores ('scores') hold 9 values where its offsets and counts need 2147483650"),
    list(variable("Petal.Width", quote(type <- NA)), damaged_variable),
    list(part(quote(dropped <- 1e300)), "its count of dropped rows ('dropped') is damaged"),
    list(part(quote(choice <- "knn")), "its table of candidates ('choice') is damaged"),
    list(part(quote(choice$kept <- NA)), "its table of candidates ('choice') is damaged"),
    list(part(quote(prior <- NULL)), "its prior's name ('prior') must be"),
    list(part(quote(terms <- 1)), "its terms ('terms') are not a formula's terms"),
    list(part(quote(inputs <- inputs[-1])), "its inputs ('inputs') do not say how to read each variable"),
    list(part(quote(variables <- c(variables, variables[1]))), "its variables ('variables') must be a list of them under distinct names"),
    list(part(quote(model <- rev(model))), "its model names variables that it does not describe"),
    list(part(quote(entered <- rep(entered, 2))), "its variables entered or marked name variables"),
    # parts that disagree with the others
    list(core(quote(offsets[2:3] <- offsets[3:2])), "its offsets ('offsets') must place each variable's columns after"),
    list(core(quote(knots[2] <- knots[2] + 0.01)), "its knots ('knots') are not those of its variables"),
    list(variable("Petal.Width", quote(shift <- shift + 1)), "its knots ('knots') are not those of its variables"),
    list(core(quote(substitutes[1] <- 1e300)), "its training records or substitute of 'Sepal.Width' lie outside its training range"),
    list(variable("Petal.Width", quote(range <- c(0, 0))), "its training records or substitute of 'Petal.Width' lie outside"),
    list(variable("Petal.Width", quote(substitute <- substitute + 1)), "its variables' substitutes are not those of its records"),
    list(variable("petals", quote(substitute <- "(5,7]")), "its variables' substitutes are not those of its records"),
    list(variable("Petal.Width", quote(type <- -1L)), damaged_variable),
    list(variable("Petal.Width", quote(name <- "Sepal.Width")), damaged_variable),
    list(variable("Petal.Width", quote(origin <- origin + 1)), damaged_variable),
    list(variable("Petal.Width", quote(knots[2] <- knots[2] + 0.1)), damaged_variable),
    list(variable("Petal.Width", quote(scale <- matrix(scale))), damaged_variable),
    list(variable("petals", quote(levels <- levels[c(1, 1, 2)])), damaged_variable),
    list(part(quote(confusion[1, 1] <- confusion[1, 1] + 1)), "its confusion matrix must count its 150 rows"),
    list(part(quote(dims <- 2.5)), "its number of score dimensions ('dims') must be that of its scores"),
    list(part(quote(cv_dims <- "a")), "its cross-validation table by dimensions ('cv_dims') must hold error rates"),
    list(part(quote(settings <- 1)), "its settings ('settings') are damaged"))
  for (case in cases) expect_refused(case[[1]](knn_fit), new, case[[2]], case[[2]])
  expect_error(predict(structure(1, class = "zelmor")), "is not a sound zelmor fit: it has no 'core' list", fixed = TRUE)
  set.seed(6)
  tested <- zelmor(Species ~ Sepal.Width + Petal.Width, iris, folds = 3, k = 1, test = iris[c(1, 60, 120), ])
  for (error in list(NA, 0.5, c(0, 0)))
    expect_refused(part(bquote(test$error <- .(error)))(tested), new, "its test ", deparse(error))
})
