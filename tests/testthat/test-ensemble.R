# zelmor(..., members = B): the ensemble of subsampled fits.

# Iris with a factor of noise and a few missing entries, so that members
# fill in missing values and meet categories they did not draw.
ensemble_data <- local({
  set.seed(11)
  d <- iris
  # a factor that tells the classes apart, most of the time
  d$f <- factor(ifelse(runif(150) < 0.6, c("a", "b", "c")[d$Species], sample(c("a", "b", "c"), 150, TRUE)))
  d$Sepal.Width[c(3, 9, 70)] <- NA
  d$f[c(5, 80)] <- NA
  d
})
fit_ensemble_on <- function(..., members = 6, seed = 7) {
  set.seed(seed)
  zelmor(Species ~ ., ensemble_data, members = members, ...)
}
without_call <- function(fit) fit[setdiff(names(fit), c("call", "terms"))]

test_that("members = 1 is the single fit", {
  set.seed(5)
  one <- zelmor(Species ~ ., ensemble_data)
  set.seed(5)
  also <- zelmor(Species ~ ., ensemble_data, members = 1)
  expect_s3_class(also, "zelmor")
  expect_identical(without_call(also), without_call(one))
})

test_that("the ensemble is the same in turns, on forked workers and on multisession workers", {
  alone <- fit_ensemble_on(threads = 1)
  expect_s3_class(alone, "zelmor_ensemble")
  skip_on_os("windows")
  expect_identical(without_call(fit_ensemble_on(threads = 2)), without_call(alone))
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old))
  expect_identical(without_call(fit_ensemble_on()), without_call(alone))
})

test_that("a member's draws do not depend on the members after it", {
  few <- fit_ensemble_on(members = 3, threads = 1)
  more <- fit_ensemble_on(members = 5, threads = 1)
  expect_identical(more$members[1:3], few$members)
  # and the stream after the fit is where the draws left it
  set.seed(7)
  zelmor(Species ~ ., ensemble_data, members = 3, threads = 2)
  after <- runif(1)
  set.seed(7)
  zelmor(Species ~ ., ensemble_data, members = 3, threads = 1)
  expect_identical(runif(1), after)
})

test_that("every member draws each class's share without replacement", {
  fit <- fit_ensemble_on(fraction = 0.4)
  for (m in fit$members) {
    expect_false(anyDuplicated(m$rows) > 0)
    expect_identical(as.vector(table(fit$y[m$rows])), c(20L, 20L, 20L))
    expect_identical(m$classes, fit$classes)
  }
})

test_that("out-of-bag shares average exactly the members that did not draw the row", {
  fit <- fit_ensemble_on(members = 5)
  votes <- lapply(fit$members, function(m)
    zelmor:::member_votes(zelmor:::live_member(fit, m), fit$columns, fit$classes, NULL))
  for (i in c(1, 40, 77, 150)) {
    out <- which(vapply(fit$members, function(m) !(i %in% m$rows), NA))
    expect_identical(fit$oob$members[i], length(out))
    if (length(out) == 0L) {
      expect_true(all(is.na(fit$oob$shares[i, ])))
      next
    }
    expected <- Reduce(`+`, lapply(votes[out], function(v) v[i, ])) / length(out)
    expect_equal(unname(fit$oob$shares[i, ]), expected, tolerance = 1e-15)
  }
  expect_identical(fitted(fit), predict(fit))
  expect_identical(predict(fit, type = "prob"), zelmor:::smoothed_shares(fit$oob$shares, fit$smoothing))
  expect_identical(unname(predict(fit)), zelmor:::decided_class(predict(fit, type = "prob"), fit$classes))
  expect_identical(nobs(fit), 150L)
  expect_equal(formula(fit), Species ~ Sepal.Length + Sepal.Width + Petal.Length + Petal.Width + f, ignore_attr = TRUE)
})

test_that("rows drawn by every member have no out-of-bag class and are counted", {
  set.seed(2)
  x <- data.frame(a = c(rnorm(30), 5), b = rnorm(31))
  y <- factor(c(rep(c("p", "q"), 15), "r"))
  fit <- zelmor(x, y, members = 3, fraction = 0.6, threads = 1)
  drawn <- tabulate(unlist(lapply(fit$members, `[[`, "rows")), 31)
  expect_identical(drawn[31], 3L)   # the only row of its class
  expect_identical(unname(which(is.na(fitted(fit)))), which(drawn == 3L))
  expect_identical(fit$oob$unused, sum(drawn == 3L))
  expect_output(print(fit), sprintf("%d rows drawn by every member, not counted", sum(drawn == 3L)))
  expect_identical(sum(fit$oob$confusion), sum(drawn < 3L))
})

test_that("prediction averages the members' shares, a class a member lacks counting 0, ties to the lowest class", {
  fit <- fit_ensemble_on(members = 3)
  # member 1 replaced by one fitted without virginica
  rows <- which(fit$y != "virginica")[seq(1, 100, by = 2)]
  lacking <- zelmor(fit$columns[rows, ], droplevels(fit$y[rows]), threads = 1)
  fit$members[[1]] <- zelmor:::member_part(lacking, rows, fit$columns, fit$y)
  new <- ensemble_data[c(1, 60, 110, 140), ]
  shares <- predict(fit, new, type = "prob")
  parts <- lapply(fit$members, function(m) zelmor:::member_votes(zelmor:::live_member(fit, m), new, fit$classes, NULL))
  expect_identical(parts[[1]][, 3], rep(0, 4))
  average <- (parts[[1]] + parts[[2]] + parts[[3]]) / 3
  expect_equal(unname(shares), (average + fit$smoothing / 3) / (1 + fit$smoothing), tolerance = 1e-15)
  expect_true(all(shares > 0 & shares < 1))
  expect_identical(rownames(shares), rownames(new))
  expect_identical(unname(predict(fit, new)), zelmor:::decided_class(shares, fit$classes))
  tie <- matrix(c(0.4, 0.4, 0.2, 0.2, 0.4, 0.4), 2, byrow = TRUE)
  expect_identical(as.character(zelmor:::decided_class(tie, c("a", "b", "c"))), c("a", "b"))
})

test_that("a new category warns once per call, not once per member", {
  set.seed(8)
  d <- data.frame(g = factor(sample(c("a", "b", "c"), 90, TRUE)), x = rnorm(90))
  d$y <- factor(ifelse(d$g == "a" | runif(90) < 0.1, "p", "q"))
  set.seed(1)
  fit <- zelmor(y ~ ., d, members = 4, threads = 1)
  expect_true(all(vapply(fit$members, function(m) "g" %in% m$model, NA)))
  new <- data.frame(g = factor(c("a", "zz", "b")), x = 0)
  warnings <- character()
  classes <- withCallingHandlers(predict(fit, new), warning = function(w) {
    warnings <<- c(warnings, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  expect_identical(warnings, "'newdata': levels not seen in the training data are treated as missing: 'g' (zz)")
  expect_length(classes, 3)
})

test_that("the first member that fails stops the fit with one message naming it, on any backend", {
  for (workers in c(1, 2)) {
    task <- function(b, threads) if (b >= 3) stop("zelmor: it broke in ", b) else b
    expect_error(zelmor:::run_members(4, task, seeds = 1:4, workers = workers),
                 "^zelmor: member 3 of 4 failed: it broke in 3$")
    # a fold count that the whole data takes and a member's half does not
    set.seed(1)
    expect_error(zelmor(Species ~ ., iris, members = 3, folds = 100, threads = workers),
                 "^zelmor: member 1 of 3 failed: 'folds' must be at most the number of training rows \\(75\\)")
  }
})

test_that("print, summary and plot show the ensemble", {
  fit <- fit_ensemble_on(members = 4, test = ensemble_data[1:20, ])
  expect_output(print(fit), "Out-of-bag error: .*Out-of-bag confusion matrix:.*class.error.*Test error: ")
  expect_output(print(summary(fit)), "share entered")
  path <- tempfile(fileext = ".pdf")
  grDevices::pdf(path)
  on.exit({ grDevices::dev.off(); unlink(path) })
  expect_identical(plot(fit), fit)
})

test_that("an ensemble saved and read back in a fresh session predicts the same", {
  fit <- fit_ensemble_on(members = 3)
  new <- ensemble_data[c(2, 55, 120), ]
  files <- c(fit = tempfile(fileext = ".rds"), new = tempfile(fileext = ".rds"), out = tempfile(fileext = ".rds"))
  on.exit(unlink(files))
  saveRDS(fit, files[["fit"]])
  saveRDS(new, files[["new"]])
  code <- sprintf("library(zelmor); fit <- readRDS('%s'); saveRDS(predict(fit, readRDS('%s'), type = 'prob'), '%s')",
                  files[["fit"]], files[["new"]], files[["out"]])
  status <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)), stdout = FALSE, stderr = FALSE,
                    env = paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)))
  expect_identical(status, 0L)
  expect_identical(readRDS(files[["out"]]), predict(fit, new, type = "prob"))
})

test_that("a damaged ensemble, or a damaged member of it, is refused by every function that reads it", {
  fit <- fit_ensemble_on(members = 3, threads = 1, test = ensemble_data[1:20, ])
  new <- ensemble_data[c(2, 55, 120), ]
  readers <- list(predict = function(f) predict(f), predict_new = function(f) predict(f, new, type = "prob"),
                  fitted = function(f) fitted(f), print = function(f) print(f), summary = function(f) summary(f),
                  nobs = function(f) nobs(f), formula = function(f) formula(f),
                  importance = function(f) zelmor_importance(f),
                  plot = function(f) {
                    grDevices::pdf(NULL)
                    on.exit(grDevices::dev.off())
                    plot(f)
                  })
  part <- function(change) function(f) structure(within(unclass(f), eval(change)), class = class(f))
  member <- function(change) function(f) {
    f$members[[2]] <- within(f$members[[2]], eval(change))
    f
  }
  numeric <- Filter(function(m) any(m$core$types == -5L), fit$members)
  expect_gt(length(numeric), 0L)
  cases <- list(
    list(member(quote(core$scores[1] <- NaN)), "its member 2 of 3 is damaged: its scores ('scores') are not all finite"),
    list(member(quote(core$k <- 1e6)), "its member 2 of 3 is damaged: its k must be"),
    list(member(quote(core$counts[1] <- 2147483647L)), "its member 2 of 3 is damaged: its category and knot counts"),
    list(member(quote(method <- "svm")), "its member 2 of 3 is damaged: its method must be"),
    list(member(quote(rows[1] <- 1e4)), "its member 2 of 3 is damaged: its training rows ('rows')"),
    list(member(quote(core$order[1] <- 0L)), "its member 2 of 3 is damaged: its row order ('order')"),
    list(member(quote(classes <- c("x", "y"))), "its member 2 of 3 is damaged: its classes must be classes of the ensemble"),
    list(part(quote(members <- list())), "its members ('members') must be a list of fits"),
    list(part(quote(y <- y[-1])), "its training classes ('y') must be"),
    list(part(quote(columns <- columns[-1, ])), "its training columns ('columns') must be"),
    list(part(quote(oob$shares[1, 1] <- 2)), "its out-of-bag results ('oob') are damaged"),
    list(part(quote(oob$curve <- NULL)), "its out-of-bag results ('oob') are damaged"),
    list(part(quote(oob$confusion[1, 1] <- .Machine$integer.max)), "its out-of-bag results ('oob') are damaged"),
    list(part(quote(oob <- 1)), "its out-of-bag results ('oob') are damaged"),
    list(part(quote(fraction <- NA_real_)), "its share of rows drawn ('fraction') must be"),
    list(part(quote(smoothing <- -1)), "its smoothing of the shares ('smoothing') must be one positive number"),
    list(part(quote(fraction <- 2)), "its share of rows drawn ('fraction') must be"),
    list(part(quote(test$predicted <- NULL)), "its test results ('test') are damaged"),
    list(part(quote(classes <- classes[1:2])), "its training classes ('y') must be"))
  numeric_member <- which(vapply(fit$members, function(m) any(m$core$types == -5L), NA))[1L]
  knotted <- fit
  # one knot short: a member of one knot a variable has no order to reverse
  knotted$members[[numeric_member]]$core$knots <- knotted$members[[numeric_member]]$core$knots[-1L]
  for (case in cases) {
    damaged <- case[[1]](fit)
    for (reader in names(readers))
      expect_error(readers[[reader]](damaged), paste0(" is not a sound zelmor ensemble: ", case[[2]]), fixed = TRUE,
                   label = paste(case[[2]], "in", reader))
  }
  expect_error(predict(knotted, new), sprintf("its member %d of 3 is damaged: its knots ('knots')", numeric_member),
               fixed = TRUE)
  for (reader in readers) expect_no_error(suppressWarnings(capture.output(reader(fit))))
})

# choice = "oob": the members' size, k and dimensions chosen once from their
# pooled out-of-bag rows.

oob_fit <- function(..., choice = "oob", members = 5, seed = 7) {
  set.seed(seed)
  zelmor(Species ~ ., ensemble_data, members = members, choice = choice, progress = FALSE, ...)
}

test_that("the out-of-bag choice is the same in turns, on forked workers and on multisession workers", {
  # members with more out-of-bag rows than their held-out runs classify
  set.seed(3)
  d <- data.frame(y = factor(sample(c("a", "b", "c"), 260, TRUE)), u = rnorm(260), v = runif(260))
  d$u <- d$u + as.integer(d$y)
  fit_on <- function(choice, ...) {
    set.seed(9)
    zelmor(y ~ ., d, members = 4, choice = choice, progress = FALSE, ...)
  }
  choices <- c("oob", "oob_route")
  alone <- lapply(choices, fit_on, threads = 1)
  skip_on_os("windows")
  for (i in seq_along(choices))
    expect_identical(without_call(fit_on(choices[i], threads = 2)), without_call(alone[[i]]))
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  for (i in seq_along(choices)) expect_identical(without_call(fit_on(choices[i])), without_call(alone[[i]]))
})

test_that("with choice = \"oob_route\" each member keeps its own candidate, cut at the pool of the members that kept it", {
  fit <- oob_fit(choice = "oob_route")
  table <- fit$oob_choice
  expect_identical(sum(table$members), 5L)
  expect_identical(table$kept, table$members > 0L)
  # a member's size and error are the pool's of its candidate
  for (i in which(table$kept)) {
    at <- vapply(fit$members, function(m) m$method == table$method[i] && m$size == table$size[i] &&
                   isTRUE(all.equal(m$cv_error, table$oob_error[i])), NA)
    expect_gte(sum(at), table$members[i])
  }
  expect_output(print(summary(fit)), "chosen from the members' out-of-bag rows")
})

test_that("a member's held-out block is its out-of-bag rows, at most held_out_most of them", {
  draws <- list(1:250, seq(2, 300, by = 2))
  blocks <- zelmor:::held_out_blocks(draws, 300)
  expect_identical(blocks[[1]], 251:300)
  expect_length(blocks[[2]], zelmor:::held_out_most)
  expect_true(all(blocks[[2]] %% 2 == 1) && !is.unsorted(blocks[[2]]))
})

test_that("every member is cut at the one pooled choice of the kept candidate", {
  fit <- oob_fit(method = "knn", knots = 3)
  table <- fit$oob_choice
  expect_identical(table$kept, TRUE)
  expect_identical(unique(vapply(fit$members, `[[`, 1L, "size")), table$size)
  expect_length(unique(vapply(fit$members, function(m) as.integer(m$k), 1L)), 1L)
  expect_identical(unique(vapply(fit$members, `[[`, 1, "cv_error")), table$oob_error)
  expect_output(print(summary(fit)), "chosen from the members' out-of-bag rows \\(knn, 3 knots; their error there")
  # the default draws the members' own folds; the same draws either way
  set.seed(7)
  own <- zelmor(Species ~ ., ensemble_data, members = 5, method = "knn", knots = 3, progress = FALSE)
  expect_identical(own$choice, "members")
  expect_identical(lapply(own$members, `[[`, "rows"), lapply(fit$members, `[[`, "rows"))
  expect_error(oob_fit(choice = "folds"), "choice")
})

test_that("the pooled choice weighs the members by their out-of-bag rows and stops at the smallest size", {
  run <- function(table, size, rows) list(table = matrix(table, 3), size = size, types = 0L, rows = rows)
  # member 1 has the more rows and finds size 2 best; member 2 ends at size 2
  runs <- list(run(c(0.5, 0.1, 0.0, 0.6, 0.3, 0.0), 3L, 30L), run(c(0.2, 0.4, 0, 0.25, 0.5, 0), 2L, 10L))
  pool <- zelmor:::pooled_held_out(runs, "min")
  expect_identical(pool$ceiling, 2L)
  expect_identical(pool$chosen, list(size = 2L, k_index = 1L))
  expect_equal(pool$error, (30 * 0.1 + 10 * 0.4) / 40)
  expect_equal(pool$table[1, 2], (30 * 0.6 + 10 * 0.25) / 40)
  # a member that adds nothing leaves nothing to choose from
  runs[[2]]$size <- 0L
  expect_true(is.na(zelmor:::pooled_held_out(runs, "min")$error))
})
