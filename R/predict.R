# predict(): classes and vote shares of new records.

predict.zelmor <- function(object, newdata, type = c("class", "prob"), threads = NULL, ...) {
  type <- check_choice(type[1L], "type", c("class", "prob"))
  if (!is.null(threads)) thread_count(threads, "'threads'")
  core <- object$core
  model <- object$variables[object$model]
  training <- missing(newdata) || is.null(newdata)
  if (training) {
    records <- core$records
    rows <- object$row_names[core$order]
  } else {
    if (!is.data.frame(newdata)) arg_error("newdata", "a data frame", newdata)
    absent <- setdiff(names(model), names(newdata))
    if (length(absent) > 0L)
      stop(sprintf("'newdata' lacks the model's variable%s %s", if (length(absent) > 1L) "s" else "",
                   paste0("'", absent, "'", collapse = ", ")), call. = FALSE)
    records <- encode_records(model, newdata, rep(0, nrow(newdata)), "newdata", fill = core$substitutes)
    rows <- rownames(newdata)
  }
  classes <- object$classes
  n <- nrow(records)
  # the training rows were handed to the core shuffled: back in their order
  back <- if (training) order(core$order) else seq_len(n)
  if (type == "prob") {
    shares <- if (n == 0L) numeric()
              else if (object$method == "knn") with_zelmor_threads(threads, shares_by_neighbours(core, records, length(classes)))
              else shares_by_discriminant(core, records, length(classes))
    shares <- matrix(shares, nrow = n, ncol = length(classes), byrow = TRUE, dimnames = list(rows, classes))
    return(shares[back, , drop = FALSE])
  }
  decided <- if (n == 0L) integer() else if (object$method == "knn") with_zelmor_threads(threads, classify_by_neighbours(core, records, length(classes)))
             else classify_by_discriminant(core, records, length(classes))
  out <- factor(classes[decided + 1L], levels = classes)
  names(out) <- rows
  out[back]
}

fitted.zelmor <- function(object, ...) predict(object)
