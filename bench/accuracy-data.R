# The public data sets of the accuracy benchmark: each ships with R or one of
# its recommended packages. Every entry gives the data frame, the response and
# a short description; contingency tables are expanded to one row per case.

expand_counts <- function(df, count) {
  rows <- rep(seq_len(nrow(df)), df[[count]])
  out <- df[rows, setdiff(names(df), count), drop = FALSE]
  rownames(out) <- NULL
  out
}

accuracy_data_sets <- function() {
  sets <- list()
  add <- function(name, data, response, kind, about) {
    data[[response]] <- factor(data[[response]], ordered = FALSE)
    sets[[name]] <<- list(name = name, data = data, response = response, kind = kind, about = about)
  }

  add("iris", datasets::iris, "Species", "numeric", "datasets::iris")
  add("pima", rbind(MASS::Pima.tr, MASS::Pima.te), "type", "numeric", "MASS::Pima.tr + Pima.te")
  add("biopsy", MASS::biopsy[, -1], "class", "numeric", "MASS::biopsy without ID")
  add("fgl", MASS::fgl, "type", "numeric", "MASS::fgl")
  crabs <- MASS::crabs
  crabs$group <- interaction(crabs$sp, crabs$sex, sep = ".")
  add("crabs", crabs[, c("group", "FL", "RW", "CL", "CW", "BD")], "group", "numeric",
      "MASS::crabs, class = species x sex")

  bw <- MASS::birthwt
  bw <- data.frame(low = bw$low, age = bw$age, lwt = bw$lwt,
                   race = factor(bw$race, 1:3, c("white", "black", "other")),
                   smoke = bw$smoke == 1, ptl = bw$ptl, ht = bw$ht == 1, ui = bw$ui == 1,
                   ftv = bw$ftv)
  add("birthwt", bw, "low", "mixed", "MASS::birthwt without bwt")
  survey <- MASS::survey[!is.na(MASS::survey$Sex), ]
  add("survey", survey, "Sex", "mixed", "MASS::survey, rows with Sex")
  add("cu.summary", rpart::cu.summary, "Type", "mixed", "rpart::cu.summary")
  st <- rpart::stagec
  st$eet <- factor(st$eet, 1:2, c("no", "yes"))
  add("stagec", st[, c("pgstat", "age", "eet", "g2", "grade", "gleason", "ploidy")], "pgstat",
      "mixed", "rpart::stagec without pgtime")

  # many classes, from mlbench when it is there
  if (requireNamespace("mlbench", quietly = TRUE)) {
    e <- new.env()
    utils::data("Satellite", "Vehicle", "Vowel", package = "mlbench", envir = e)
    add("satellite", e$Satellite, "classes", "numeric", "mlbench::Satellite")
    add("vehicle", e$Vehicle, "Class", "numeric", "mlbench::Vehicle")
    add("vowel", e$Vowel[, -1], "Class", "numeric", "mlbench::Vowel without the speaker")
  }

  add("titanic", expand_counts(as.data.frame(datasets::Titanic), "Freq"), "Survived",
      "categorical", "datasets::Titanic expanded")
  esoph <- datasets::esoph
  cases <- data.frame(esoph[rep(seq_len(nrow(esoph)), esoph$ncases), 1:3], status = "case")
  controls <- data.frame(esoph[rep(seq_len(nrow(esoph)), esoph$ncontrols), 1:3], status = "control")
  esoph <- rbind(cases, controls)
  rownames(esoph) <- NULL
  add("esoph", esoph, "status", "categorical", "datasets::esoph expanded (ordered factors)")
  add("housing", expand_counts(MASS::housing, "Freq"), "Sat", "categorical",
      "MASS::housing expanded")
  add("ucb", expand_counts(as.data.frame(datasets::UCBAdmissions), "Freq"), "Dept",
      "categorical", "datasets::UCBAdmissions expanded, class = department")
  sets
}

# One line per set: rows, classes, predictors, missing entries.
describe_data_set <- function(set) {
  x <- set$data[setdiff(names(set$data), set$response)]
  data.frame(data = set$name, kind = set$kind, n = nrow(set$data),
             classes = nlevels(set$data[[set$response]]), predictors = ncol(x),
             missing = sum(is.na(x)), source = set$about)
}

# A stratified 2/3 : 1/3 split: every class with at least two rows has rows on
# both sides. The training rows come back in random order, since a fit may
# form its folds from blocks of consecutive rows.
stratified_split <- function(y, seed) {
  set.seed(seed)
  train <- unlist(lapply(split(seq_along(y), y), function(rows) {
    if (length(rows) < 2) return(rows)
    n_train <- min(max(round(2 * length(rows) / 3), 1), length(rows) - 1)
    rows[sample.int(length(rows), n_train)]
  }), use.names = FALSE)
  list(train = train[sample.int(length(train))], test = sort(setdiff(seq_along(y), train)))
}

# Training rows and test rows of one split as data frames. Unused levels are
# dropped from the training factors; a test level that training never saw
# becomes NA, so that every method treats it as missing.
split_frames <- function(set, split) {
  train <- set$data[split$train, , drop = FALSE]
  test <- set$data[split$test, , drop = FALSE]
  for (v in names(train)) {
    if (!is.factor(train[[v]])) next
    train[[v]] <- droplevels(train[[v]])
    test[[v]] <- factor(as.character(test[[v]]), levels = levels(train[[v]]),
                        ordered = is.ordered(train[[v]]))
  }
  rownames(train) <- NULL
  rownames(test) <- NULL
  list(train = train, test = test)
}

# The seed of a split depends only on the data set's name and the split's
# number, so a run over fewer data sets or methods makes the same splits.
split_seed <- function(name, s) sum(utf8ToInt(name)) * 1000L + s

# Runs fit_split(name, s, form, frames, truth) on every split of every chosen
# set and binds the rows it returns; after each split prints show(its rows),
# after each set rewrites the results file.
over_splits <- function(sets, chosen, first_split, splits, results_file, fit_split, show) {
  rows <- list()
  for (name in chosen) {
    set <- sets[[name]]
    y <- set$data[[set$response]]
    form <- reformulate(setdiff(names(set$data), set$response), set$response)
    for (s in first_split - 1L + seq_len(splits)) {
      split <- stratified_split(y, split_seed(name, s))
      frames <- split_frames(set, split)
      done <- fit_split(name, s, form, frames, as.character(y[split$test]))
      rows[[length(rows) + 1L]] <- done
      cat(sprintf("%-11s %2d  %s\n", name, s, show(done)))
    }
    write.csv(do.call(rbind, rows), results_file, row.names = FALSE)
  }
  results <- do.call(rbind, rows)
  write.csv(results, results_file, row.names = FALSE)
  results
}
