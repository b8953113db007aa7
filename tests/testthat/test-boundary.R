# What crosses between R and the core: the core's lines stay out of the user's
# output and messages, an interrupt stops a prediction as it stops a fit, and
# an allocation R cannot make ends a call with a clean error.

# A fit's model with its scores cut short: the core refuses to classify with it.
cut_short <- function(fit) {
  core <- fit$core
  core$scores <- utils::head(core$scores, -1L)
  core
}

test_that("a user's sink gets what the user prints and nothing of the core's", {
  # the discriminant route prints lines of its own at every level
  file <- tempfile()
  sinks <- sink.number()
  on.exit({
    while (sink.number() > sinks) sink()
    unlink(file)
  })
  sink(file)
  cat("before\n")
  both <- zelmor(Species ~ ., iris, k = 3, folds = 3, progress = FALSE)   # both routes fitted
  knn <- zelmor(Species ~ ., iris, k = 3, folds = 3, method = "knn", progress = FALSE)
  cat("between\n")
  p <- predict(both, iris[1:5, ])
  q <- predict(knn, iris[1:5, ])
  shares <- predict(knn, iris[1:5, ], type = "prob")
  refused <- tryCatch(zelmor:::neighbours_left_out(cut_short(knn), 3L), error = conditionMessage)
  cat("after\n")
  sink()
  expect_identical(sink.number(), sinks)
  expect_identical(readLines(file), c("before", "between", "after"))
  expect_length(p, 5L)
  expect_length(q, 5L)
  expect_identical(dim(shares), c(5L, 3L))
  # a refusal of the core in the user's terms, not the core's line
  expect_identical(refused, "zelmor: the prediction failed: the core refused the data handed to it; please report it")
})

test_that("with verbose the core's lines print; after any call the console is as it was", {
  lines <- capture.output(zelmor(Species ~ ., iris, k = 3, folds = 2, method = "knn", verbose = 1, progress = FALSE))
  expect_true("Now making final call with all data" %in% lines)
  knn <- zelmor(Species ~ ., iris, k = 3, folds = 2, method = "knn", progress = FALSE)
  expect_error(zelmor:::neighbours_left_out(cut_short(knn), 3L), "the prediction failed")
  # a direct call of the core, which nobody made quiet, prints its lines at every level
  expect_true(any(grepl("About to call dsyev", console_lines(fit_iris(classification = 2L, k_list = 1L)))))
})

test_that("Ctrl-C during a prediction is an interrupt condition, and the next prediction is normal", {
  skip_on_os("windows")
  set.seed(4)
  rows <- function(n) data.frame(matrix(rnorm(n * 6), n))
  d <- rows(1000)
  d$y <- factor(ifelse(d$X1 + d$X2 + rnorm(1000) > 0, "a", "b"))
  fit <- zelmor(y ~ ., d, k = 5, folds = 2, method = "knn", progress = FALSE)
  # The fit's model over 150 jittered copies of its training records, and
  # 400 copies of them to classify: a search of some twenty seconds by the
  # scan of every training row (the tree search would take a second),
  # handed to the core as predict() hands it a fit's records.
  Sys.setenv(ZELMOR_TREE_MIN_ROWS = "2000000000")
  on.exit(Sys.unsetenv("ZELMOR_TREE_MIN_ROWS"), add = TRUE)
  big <- fit$core
  big$records <- jittered_copies(fit$core, 150)
  new <- jittered_copies(fit$core, 400)
  few <- rows(20)
  res <- interrupted({
    zelmor_threads(1)   # in the forked R only
    list(said = tryCatch(zelmor:::classify_by_neighbours(big, new, 2L), interrupt = function(e) conditionMessage(e)),
         after = predict(fit, few))
  })
  expect_identical(res$said, "zelmor: the prediction was interrupted")
  expect_identical(res$after, predict(fit, few))
})

test_that("an allocation R cannot make ends the call with a clean error, and R goes on", {
  skip_on_os("windows")
  skip_if(!nzchar(Sys.which("bash")), "no bash to limit memory with")
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
    "library(zelmor)",
    "fit <- zelmor(Species ~ ., iris, k = 3, folds = 3, method = 'knn', progress = FALSE)",
    "big <- fit$core",
    "big$k <- 500000000L   # slots for that many neighbours take 4 GB, above the limit",
    "said <- tryCatch(zelmor:::classify_by_neighbours(big, big$records, 3L), error = conditionMessage)",
    "cat(said, '\\n')",
    "cat(sum(predict(fit, iris) == iris$Species), '\\n')"), script)
  # about 1 GB of address space: R starts, the 4 GB are refused
  command <- sprintf("ulimit -v 1000000 && LANGUAGE=en exec %s --vanilla %s",
                     shQuote(file.path(R.home("bin"), "Rscript")), shQuote(script))
  out <- suppressWarnings(system2("bash", c("-c", shQuote(command)), stdout = TRUE, stderr = TRUE))
  expect_null(attr(out, "status"))
  expect_length(out, 2L)
  expect_match(out[1], "^cannot allocate")   # R's own error, as it was
  expect_gt(as.integer(out[2]), 130)
})
