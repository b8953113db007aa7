# The members of an ensemble run one task each, side by side: on the workers
# of the future plan the user chose, else on forked workers where the
# platform has them, else one after another.  Every member's random numbers
# come from a seed drawn for it before any member starts, so that the results
# are the same on any backend and any number of workers.

# Whether the user chose a future plan other than sequential, and it can be
# used.  A chosen plan has loaded future; the check loads nothing else.
future_plan_chosen <- function() {
  if (!isNamespaceLoaded("future")) return(FALSE)
  if (inherits(future::plan("next"), "sequential")) return(FALSE)
  if (requireNamespace("future.apply", quietly = TRUE)) return(TRUE)
  warning("zelmor: a future plan is set, but the package future.apply is not installed; ",
          "the members run on this machine's workers", call. = FALSE)
  FALSE
}

forks_available <- function() .Platform$OS.type != "windows"

# One seed per member, drawn in member order from R's stream.
member_seeds <- function(count) sample.int(.Machine$integer.max, count)

# Runs task(i, threads) for i in 1 .. count with seeds[i] set first: on the future
# plan's workers, each member's core on one thread; else on `workers` forked
# workers, each member's core on the threads the workers leave over when
# there are fewer members than workers (else one); else in turn, each on
# `workers` threads.  Every member's warnings and messages come back with its value and
# are shown once each; an error in a member stops the run with one message
# naming the member (the first one that failed).  R's random stream is left
# where the draws before the run left it, whichever way the members ran.
run_members <- function(count, task, seeds, workers, what = "member") {
  force(seeds)   # drawn here, in this process, before the stream is saved
  kinds <- RNGkind()
  backend <- if (future_plan_chosen()) "future" else if (workers > 1L && count > 1L && forks_available()) "fork"
             else "turns"
  member_threads <- switch(backend, future = 1L, fork = max(1L, workers %/% count), turns = workers)
  one <- function(i) {
    notes <- list(warnings = character(), messages = character())
    interrupted <- FALSE
    value <- tryCatch(withCallingHandlers({
      set.seed(seeds[i], kind = kinds[1L], normal.kind = kinds[2L], sample.kind = kinds[3L])
      task(i, member_threads)
    }, warning = function(w) {
      notes$warnings <<- c(notes$warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    }, interrupt = function(cond) interrupted <<- TRUE,
    message = function(m) {
      # the message of an interrupt is shown as it comes
      if (interrupted) return()
      notes$messages <<- c(notes$messages, sub("\n$", "", conditionMessage(m)))
      invokeRestart("muffleMessage")
    }), error = function(e) structure(list(message = conditionMessage(e)), class = "member_failure"))
    list(value = value, notes = notes)
  }
  saved <- get0(".Random.seed", envir = globalenv(), inherits = FALSE)
  on.exit(if (!is.null(saved)) assign(".Random.seed", saved, envir = globalenv()))
  items <- seq_len(count)
  results <- switch(backend,
    future = future.apply::future_lapply(items, one, future.seed = NULL, future.packages = "zelmor"),
    # one fork a worker, not a member: each child's first collections copy
    # the pages of the session's heap
    fork = parallel::mclapply(items, one, mc.cores = min(workers, count)),
    turns = lapply(items, one))
  for (i in items) {
    r <- results[[i]]
    if (!is.list(r) || !("value" %in% names(r)))
      stop(sprintf("zelmor: %s %d of %d failed: its worker stopped without a result%s", what, i, count,
                   if (inherits(r, "try-error")) paste0(" (", trimws(as.character(r)), ")") else ""), call. = FALSE)
    if (inherits(r$value, "member_failure"))
      stop(sprintf("zelmor: %s %d of %d failed: %s", what, i, count, sub("^zelmor: ", "", r$value$message)),
           call. = FALSE)
  }
  show_member_notes(lapply(results, `[[`, "notes"), count, what)
  lapply(results, `[[`, "value")
}

# Each distinct warning and message of the members once, with how many
# members gave it.
show_member_notes <- function(notes, count, what) {
  tell <- function(texts, say) {
    each <- unlist(lapply(texts, unique))
    for (text in unique(each))
      say(sprintf("%s (%d of %d %ss)", text, sum(each == text), count, what))
  }
  tell(lapply(notes, `[[`, "warnings"), function(text) warning(text, call. = FALSE))
  tell(lapply(notes, `[[`, "messages"), message)
}

# The workers of the default backend: the thread setting's count, or `threads`.
member_workers <- function(threads) if (is.null(threads)) zelmor_threads() else thread_count(threads, "'threads'")
