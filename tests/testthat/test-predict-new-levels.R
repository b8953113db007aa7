# Levels that the training rows did not have: missing in predict(), with one
# warning per call that names the model's variables and their new levels.

# 'shop' decides the class and has rare levels; 'note' has rare levels too
# but carries nothing, so the selection leaves it out.
rare <- local({
  set.seed(12)
  n <- 120
  shop <- sample(c("a", "b", "c"), n, TRUE)
  shop[c(5, 37, 80, 111)] <- c("r1", "r2", "r3", "r3")
  note <- sample(c("x", "y"), n, TRUE)
  note[c(9, 60)] <- c("n1", "n2")
  y <- ifelse(shop %in% c("a", "r1"), "yes", ifelse(shop == "b", "no", sample(c("yes", "no"), n, TRUE)))
  data.frame(shop = factor(shop), note = factor(note), size = round(rnorm(n), 1), y = factor(y))
})

# The warning a call should give: each model variable's levels in held that
# the training rows lacked.
expected_warning <- function(fit, train, held) {
  new <- lapply(fit$model, function(name) {
    if (!is.factor(held[[name]])) return(character())
    setdiff(unique(as.character(held[[name]])), unique(as.character(train[[name]])))
  })
  names(new) <- fit$model
  new <- Filter(length, new)
  if (length(new) == 0L) return(character())
  sprintf("'newdata': levels not seen in the training data are treated as missing: %s",
          paste(sprintf("'%s' (%s)", names(new), vapply(new, paste, "", collapse = ", ")), collapse = ", "))
}

test_that("a resampling loop over rare levels runs through, warning once per call that meets new ones", {
  folds <- rep(1:4, length.out = nrow(rare))
  warned <- 0L
  for (f in 1:4) {
    train <- rare[folds != f, ]
    held <- rare[folds == f, ]
    set.seed(f)
    fit <- zelmor(y ~ ., train, k = c(1, 5), folds = 3, method = "knn", progress = FALSE)
    expect_true("shop" %in% fit$model)
    expected <- expected_warning(fit, train, held)
    for (type in c("class", "prob")) {
      got <- testthat::capture_warnings(p <- predict(fit, held, type = type))
      expect_identical(got, expected)
      expect_identical(NROW(p), nrow(held))
    }
    warned <- warned + (length(expected) > 0L)
  }
  expect_gt(warned, 0L)
})

test_that("a new level is classified as a missing value is", {
  set.seed(1)
  fit <- zelmor(y ~ shop + size, rare[rare$shop != "r3", ], k = 3, folds = 3, method = "knn", progress = FALSE)
  held <- rare[rare$shop == "r3" | seq_len(nrow(rare)) <= 3, ]
  as_missing <- held
  as_missing$shop[as_missing$shop == "r3"] <- NA
  expect_warning(p <- predict(fit, held), "'shop' (r3)", fixed = TRUE)
  expect_identical(p, predict(fit, as_missing))
  # the caller's data is left as it was
  expect_identical(sum(held$shop == "r3"), 2L)
  # a character column in place of the factor, and a level seen only outside the model
  held$shop <- as.character(held$shop)
  held$note <- factor("never seen")
  expect_warning(q <- predict(fit, held), "'shop' \\(r3\\)$")
  expect_identical(q, p)
})

test_that("the warning lists the first five new levels of a variable and counts the rest", {
  set.seed(1)
  fit <- zelmor(y ~ shop, rare, k = 3, folds = 3, method = "knn", progress = FALSE)
  held <- rare[rep(1, 8), ]
  held$shop <- paste0("new", 1:8)
  expect_warning(p <- predict(fit, held), "'shop' (new1, new2, new3, new4, new5 and 3 more)", fixed = TRUE)
  expect_length(unique(p), 1L)
})
