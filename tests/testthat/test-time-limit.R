# An R error that reaches the core while it runs (a time limit of
# setTimeLimit(), as caret, Shiny and plumber set) stays an error: the
# caller's tryCatch(error = ) takes it, as it was, and nothing else is said.

# What code signals under an elapsed time limit of 'seconds', with what it
# wrote to the message stream.
under_time_limit <- function(seconds, code) {
  said <- capture.output(type = "message", caught <- tryCatch({
    setTimeLimit(elapsed = seconds, transient = TRUE)
    code
  }, error = function(e) e, interrupt = function(e) e, finally = setTimeLimit()))
  list(caught = caught, said = said)
}

test_that("a time limit reached in a fit or a prediction is the error R gives, and the next call is normal", {
  noise <- local({
    codes <- noise_records()
    d <- as.data.frame(lapply(as.data.frame(codes[, -1]), factor))
    d$y <- factor(codes[, 1])
    d
  })
  # a neighbour model over 150 jittered copies of a fit's records, and 400
  # copies to classify on one thread: a search of some twenty seconds by
  # the scan of every training row (the tree search would take a second)
  Sys.setenv(ZELMOR_TREE_MIN_ROWS = "2000000000")
  on.exit(Sys.unsetenv("ZELMOR_TREE_MIN_ROWS"), add = TRUE)
  set.seed(4)
  d <- data.frame(matrix(rnorm(6000), 1000))
  d$y <- factor(ifelse(d$X1 + d$X2 > 0, "a", "b"))
  knn <- zelmor(y ~ ., d, k = 5, folds = 2, method = "knn", progress = FALSE)
  big <- knn$core
  big$records <- jittered_copies(knn$core, 150)
  new <- jittered_copies(knn$core, 400)
  cases <- list(
    list(what = "fit", code = quote(zelmor(y ~ ., noise, progress = FALSE))),
    list(what = "prediction", code = quote(zelmor:::with_zelmor_threads(1L, zelmor:::classify_by_neighbours(big, new, 2L)))))
  for (case in cases) {
    res <- under_time_limit(1, eval(case$code))
    expect_s3_class(res$caught, "error")
    expect_false(inherits(res$caught, "interrupt"), label = case$what)
    expect_identical(conditionMessage(res$caught), "reached elapsed time limit", label = case$what)
    expect_null(conditionCall(res$caught))
    expect_identical(res$said, character(), label = case$what)
  }
  expect_s3_class(zelmor(Species ~ ., iris, k = 3, folds = 3, progress = FALSE), "zelmor")
})
