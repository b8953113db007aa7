# The rows of the default method: predictors (a data frame or matrix, one
# column per variable) and their classes, checked; rows without a class
# dropped with a warning.

# Training rows: their classes are the levels present.  A predictor without
# a value in them is dropped with a warning: it cannot score or classify.
training_rows <- function(x, y) {
  if (is.matrix(x) && is.character(x)) warn_numbers_as_text(x)
  x <- predictor_frame(x, "x")
  if (ncol(x) == 0L) stop("'x' has no column: give at least one predictor", call. = FALSE)
  y <- response_factor(y, "'y'", "factor(y)")
  if (length(y) != nrow(x))
    stop(sprintf("'y' has %d values for the %d rows of 'x'; give one class per row", length(y), nrow(x)),
         call. = FALSE)
  rows <- labelled_rows(x, y, "")
  rows$y <- droplevels(rows$y)
  empty <- vapply(rows$columns, function(column) all(is.na(column)), NA)
  if (any(empty)) {
    if (all(empty)) stop("no predictor has a value in the training rows", call. = FALSE)
    for (name in names(rows$columns)[empty])
      warning(sprintf("zelmor: predictor '%s' has no value in the training rows; dropped", name), call. = FALSE)
    rows$columns <- rows$columns[!empty]
  }
  rows
}

# A character matrix (as.matrix() of a data frame with a factor or character
# column turns every column into text) makes every variable categorical:
# columns whose values all read as numbers were numbers, most likely.
warn_numbers_as_text <- function(x) {
  numbers <- vapply(seq_len(ncol(x)), function(j) {
    values <- x[!is.na(x[, j]), j]
    length(values) > 0L && !anyNA(suppressWarnings(as.numeric(values)))
  }, NA)
  if (!any(numbers)) return(invisible())
  names <- if (is.null(colnames(x))) paste0("V", seq_len(ncol(x))) else colnames(x)
  warning(sprintf(paste0("zelmor: 'x' is a character matrix, so every predictor is categorical, but %s %s only ",
                         "numbers; to have %s numeric, give the data frame itself (not as.matrix() of it) or a ",
                         "numeric matrix"),
                  paste0("'", names[numbers], "'", collapse = ", "), if (sum(numbers) > 1L) "hold" else "holds",
                  if (sum(numbers) > 1L) "them" else "it"), call. = FALSE)
}

# Test rows: the columns of the training rows, read as predict() reads new
# rows, and classes that the training rows have.
test_rows <- function(test, test_y, training, classes) {
  columns <- names(training)
  if (is.null(test) || is.null(test_y))
    stop("'test' and 'test_y' go together: give the test rows' predictors as 'test' and their classes as 'test_y'",
         call. = FALSE)
  test <- predictor_frame(test, "test")
  absent <- setdiff(columns, names(test))
  if (length(absent) > 0L)
    stop(sprintf("'test' lacks the column%s %s of the training rows", if (length(absent) > 1L) "s" else "",
                 paste0("'", absent, "'", collapse = ", ")), call. = FALSE)
  test_y <- response_factor(test_y, "'test_y'", "factor(test_y)")
  if (length(test_y) != nrow(test))
    stop(sprintf("'test_y' has %d values for the %d rows of 'test'", length(test_y), nrow(test)), call. = FALSE)
  rows <- labelled_rows(test[columns], test_y, "test ")
  y <- as.character(rows$y)
  unknown <- setdiff(unique(y), classes)
  if (length(unknown) > 0L)
    stop(sprintf("'test': class %s does not occur in the training rows", paste0("'", unknown, "'", collapse = ", ")),
         call. = FALSE)
  if (length(y) == 0L) stop("'test' has no row with a class", call. = FALSE)
  rows$y <- factor(y, levels = classes)
  known <- lapply(stats::setNames(nm = columns), function(name) {
    kind <- variable_kind(training[[name]], name)
    if (kind == "numeric") list(name = name, type = type_numeric)
    else list(name = name, type = type_unordered, levels = observed_levels(training[[name]], kind))
  })
  seen <- without_unseen(known, rows$columns)
  if (length(seen$unseen) > 0L) warning(unseen_levels_message(seen$unseen, what = "test"), call. = FALSE)
  rows$columns[columns] <- seen$columns
  rows
}

# Rows with a class; the others dropped with a warning.
labelled_rows <- function(columns, y, which) {
  keep <- !is.na(y)
  dropped <- sum(!keep)
  if (dropped > 0L)
    warning(sprintf("zelmor: %d %srow%s with a missing response dropped", dropped, which,
                    if (dropped > 1L) "s" else ""), call. = FALSE)
  list(y = y[keep], columns = columns[keep, , drop = FALSE], dropped = dropped, rows = rownames(columns)[keep])
}

# A data frame of predictors from a data frame or matrix; a matrix without
# column names gets V1, V2, ... as as.data.frame() names them.
predictor_frame <- function(x, what) {
  if (is.matrix(x)) {
    if (!is.null(colnames(x))) check_column_names(colnames(x), what)
    x <- as.data.frame(x, stringsAsFactors = FALSE)
  }
  if (!is.data.frame(x)) arg_error(what, "a data frame or a matrix", x)
  check_column_names(names(x), what)
  x
}

# Every column needs a name of its own: prediction finds the columns by name.
check_column_names <- function(names, what) {
  empty <- which(is.na(names) | names == "")
  if (length(empty) > 0L)
    stop(sprintf("'%s': column %s %s no name; name %s, for instance colnames(%s)[%d] <- \"x%d\"", what,
                 paste(empty, collapse = ", "), if (length(empty) > 1L) "have" else "has",
                 if (length(empty) > 1L) "them" else "it", what, empty[1L], empty[1L]), call. = FALSE)
  twice <- unique(names[duplicated(names)])
  if (length(twice) > 0L)
    stop(sprintf("'%s': %s %s more than one column; give each column a name of its own", what,
                 paste0("'", twice, "'", collapse = ", "), if (length(twice) > 1L) "name" else "names"),
         call. = FALSE)
}

# The classes of a response: a factor, or a logical or character vector that
# factor() turns into one.  A numeric response is refused: its values may be
# measurements, and as classes each distinct value would be one.
response_factor <- function(y, what, remedy) {
  if (is.factor(y)) return(y)
  if (is.null(dim(y)) && (is.logical(y) || is.character(y))) return(factor(y))
  if (is.null(dim(y)) && is.numeric(y))
    stop(sprintf("%s is numeric with %d distinct values; zelmor classifies: give %s if the values are classes",
                 what, length(unique(y[!is.na(y)])), remedy), call. = FALSE)
  stop(sprintf("%s must be a factor, or a logical or character vector, not %s", what, class(y)[1L]),
       call. = FALSE)
}
