# The number of threads the neighbour search may use.  zelmor_threads(n)
# sets the option zelmor.threads; without that option the compiled core's
# default applies (the environment variable ZELMOR_NUM_THREADS, else half of
# the available cores), and the core bounds every count by OMP_THREAD_LIMIT
# where that is set.  Every read hands the option to the core, so an option
# set with options() takes effect at the next fit or prediction.

zelmor_threads <- function(n) {
  if (missing(n)) return(apply_thread_count(wanted_threads()))
  if (!is.null(n)) n <- thread_count(n, "'n'")
  # a refused option is what this call mends, so it has no count to give back
  old <- tryCatch(zelmor_threads(), error = function(e) NA_integer_)
  options(zelmor.threads = n)
  zelmor_threads()
  invisible(old)
}

# Runs code with `threads` threads (NULL: the setting as it stands) and puts
# the setting back afterwards, also when code fails.
with_zelmor_threads <- function(threads, code) {
  if (is.null(threads)) {
    zelmor_threads()
    return(code)
  }
  threads <- thread_count(threads, "'threads'")
  on.exit(zelmor_threads())
  apply_thread_count(threads)
  code
}

# The count the option asks for; 0 for the core's default.
wanted_threads <- function() {
  option <- getOption("zelmor.threads")
  if (is.null(option)) 0L else thread_count(option, "option 'zelmor.threads'")
}

# A count given as `what` (the argument or option, quoted), checked.
thread_count <- function(n, what) {
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n < 1 || n != trunc(n) || n > .Machine$integer.max)
    stop(sprintf("%s must be one whole number of threads, 1 or more, not %s", what, show_value(n)), call. = FALSE)
  as.integer(n)
}

# Hands a count to the core (0: its default) and answers the count in force.
apply_thread_count <- function(n) .C(C_zelmor_set_threads, count = as.integer(n))$count
