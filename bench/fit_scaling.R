# The fit's speed against a peer and across thread counts, every figure
# taken side by side in one run: zelmor() with its defaults against
# randomForest() with its defaults on numeric data of several widths and on
# 40 factors; the 30 x 10 categorical and the n 4000 mixed problems of
# fit.R on 1 and 4 threads; the peak memory of both routes on the
# categorical problem, each in a fresh process; the ensemble of 50 members
# on 1 and 4 workers against randomForest on the numeric widths 20, 40, 80
# and the 40 factors, and its peak memory against a single fit's on the
# categorical problem as a data frame, each in a fresh process; the wide
# problems (300 x 500 numeric, a factor of 3000 levels on 6000 rows, numeric
# widths 160, 320 and 640 at n 1000), every fit in a fresh process on one
# and on four threads and on 8 fold workers, with its peak memory, against randomForest; and (case
# `large`, run only when named) the fit at large n against ranger and randomForest.
#
#   R CMD INSTALL -l .lib . && R_LIBS=.lib Rscript bench/fit_scaling.R [options]
#
#   --runs=N        timed runs of every figure, in turns (default 3); medians are shown
#   --only=a,b      cases to run, of numeric, factors, categorical, mixed, memory, ensemble,
#                   wide, large (default all but large, which takes an hour or more); the
#                   ensemble's, the wide problems' and the large case's figures have
#                   sections of their own (the wide ones are timed once: --wide-runs=N)
#   --p=20,40       widths of the numeric data (default 20,40,80,160)
#   --limit=S       skip a numeric width when the one before it took more than S seconds
#                   for a zelmor fit on one thread (default 5)
#   --choice=C      how the ensemble's members choose their size and k: members (their own
#                   folds, the default) or oob (once, from the members' out-of-bag rows)
#   --n=a,b         the sizes of the large case (default 20000,100000,500000,1000000)
#   --classes=a,b   its class counts (default 2,5)
#   --large-limit=S skip a program at the next size of the large case when its time so far,
#                   grown in proportion to n, would pass S seconds (default 600)
#
# Prints the table and writes it into bench/README.md between its fit
# scaling markers.  --route=1 or 2 (and --threads=N) is the worker mode of
# the memory case: one categorical fit by the neighbour (1) or discriminant
# (2) route, printing its seconds and the peak resident size of the process;
# --members=B the same for a fit of B members (1: the single fit) on one worker;
# --wide=NAME --engine=zelmor1, zelmor4 (threads), workers8 (8 fold workers) or forest the same for a wide problem;
# --large=program,n,classes,threads the worker mode of the large case: one
# fit of mixed_frame(n, classes) by zelmor, ranger or randomForest.
suppressPackageStartupMessages(library(zelmor))
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1]))
here <- dirname(script)
for (f in c("script-tools.R", "fit-problems.R")) source(file.path(here, f))
args <- commandArgs(trailingOnly = TRUE)
threads <- c(1L, 4L)
memory_threads <- 4L
seconds <- function(code) system.time(code)[["elapsed"]]

# The categorical problem as a data frame: the class and 30 factors.
categorical_frame <- function() {
  rows <- categorical()$rows
  data.frame(y = factor(rows[, 1]), lapply(as.data.frame(rows[, -1]), factor))
}
ensemble_members <- 25L
ensemble_choice <- option_value(args, "choice", "members")
memory_members <- 50L   # the memory target is that of 50 members

worker_members <- option_value(args, "members")
if (!is.null(worker_members)) {
  frame <- categorical_frame()
  set.seed(1)
  took <- seconds(fit <- zelmor(y ~ ., frame, members = as.integer(worker_members), threads = 1))
  cat(took, peak_mb(), as.numeric(object.size(fit)) / 2^20, "\n")
  quit(save = "no")
}

# The wide problems: a numeric matrix of p columns on n rows (the first four
# carry a signal), or one factor of `levels` levels on n rows (the class
# moves 3 in 10 of its values).
wide_problems <- list("numeric 300 × 500" = c(p = 500, n = 300), "numeric, n 1000, p 160" = c(p = 160, n = 1000),
                      "numeric, n 1000, p 320" = c(p = 320, n = 1000), "numeric, n 1000, p 640" = c(p = 640, n = 1000),
                      "a factor of 3000 levels, n 6000" = c(levels = 3000, n = 6000))
wide_data <- function(problem) {
  if (!is.na(problem["p"])) {
    frame <- numeric_frame(problem[["p"]], problem[["n"]])
    return(list(x = as.matrix(frame[-1]), y = frame$y))
  }
  set.seed(5)
  n <- problem[["n"]]
  L <- problem[["levels"]]
  y <- rep(0:1, length.out = n)
  x <- sample(seq_len(L), n, TRUE)
  x <- ifelse(runif(n) < 0.3, (x + 7 * y) %% L + 1, x)
  list(x = data.frame(f = factor(x, levels = seq_len(L))), y = factor(y))
}
worker_wide <- option_value(args, "wide")
if (!is.null(worker_wide)) {
  data <- wide_data(wide_problems[[worker_wide]])
  set.seed(1)
  engine <- option_value(args, "engine")
  took <- if (engine == "forest") seconds(randomForest::randomForest(data$x, data$y))
          else if (engine == "workers8") seconds(zelmor(data$x, data$y, threads = 1, workers = 8))
          else seconds(zelmor(data$x, data$y, threads = as.integer(sub("zelmor", "", engine))))
  cat(took, peak_mb(), "\n")
  quit(save = "no")
}

route <- option_value(args, "route")
if (!is.null(route)) {
  zelmor_threads(as.integer(option_value(args, "threads", "1")))
  fit <- timed_fit(categorical(), as.integer(route))
  cat(fit$seconds, peak_mb(), "\n")
  quit(save = "no")
}

large <- option_value(args, "large")
if (!is.null(large)) {
  a <- strsplit(large, ",")[[1]]
  frame <- mixed_frame(as.integer(a[2]), as.integer(a[3]))
  threads <- as.integer(a[4])
  set.seed(1)
  s <- system.time(switch(a[1],
    zelmor = zelmor(y ~ ., frame, threads = threads),
    ranger = ranger::ranger(y ~ ., frame, num.threads = threads),
    randomForest = randomForest::randomForest(y ~ ., frame)))[["elapsed"]]
  cat(s, peak_mb(), "\n")
  quit(save = "no")
}

cases <- c("numeric", "factors", "categorical", "mixed", "memory", "ensemble", "wide", "large")
only <- strsplit(option_value(args, "only", paste(setdiff(cases, "large"), collapse = ",")), ",")[[1]]
if (length(setdiff(only, cases))) stop("unknown case: ", paste(setdiff(only, cases), collapse = ", "))
runs <- as.integer(option_value(args, "runs", "3"))
widths <- sort(as.integer(strsplit(option_value(args, "p", "20,40,80,160"), ",")[[1]]))
limit <- as.numeric(option_value(args, "limit", "5"))
wide_runs <- as.integer(option_value(args, "wide-runs", "1"))
if (any(c("numeric", "factors", "ensemble", "wide") %in% only) && !requireNamespace("randomForest", quietly = TRUE))
  stop("the numeric and factor cases need the package randomForest")

# zelmor on each thread count and randomForest, in turns, `runs` times, every
# fit after the same seed: the median seconds of each.
against_forest <- function(frame) {
  times <- matrix(NA_real_, runs, 3, dimnames = list(NULL, c("zelmor_1", "zelmor_4", "forest")))
  for (r in seq_len(runs)) {
    for (i in seq_along(threads)) {
      set.seed(r)
      times[r, i] <- seconds(zelmor(y ~ ., frame, threads = threads[i]))
    }
    set.seed(r)
    times[r, 3] <- seconds(randomForest::randomForest(y ~ ., frame))
  }
  apply(times, 2, median)
}

# The ensemble of `ensemble_members` on 1 and 4 workers and randomForest, in
# turns, every fit after the same seed: the median seconds of each.
ensemble_against_forest <- function(frame) {
  times <- matrix(NA_real_, runs, 3, dimnames = list(NULL, c("ensemble_1", "ensemble_4", "forest")))
  for (r in seq_len(runs)) {
    for (i in seq_along(threads)) {
      set.seed(r)
      times[r, i] <- seconds(zelmor(y ~ ., frame, members = ensemble_members, choice = ensemble_choice,
                                    threads = threads[i]))
    }
    set.seed(r)
    times[r, 3] <- seconds(randomForest::randomForest(y ~ ., frame))
  }
  apply(times, 2, median)
}

# A fit of `members` on the categorical frame in a fresh R process: c(seconds,
# peak MB, MB of the fit object).
members_peak <- function(members) {
  out <- system2(file.path(R.home("bin"), "Rscript"), c(shQuote(script), paste0("--members=", members)),
                 stdout = TRUE, env = paste0("R_LIBS=", shQuote(paste(.libPaths(), collapse = ":"))))
  if (!is.null(attr(out, "status"))) stop("the worker of ", members, " members failed:\n", paste(out, collapse = "\n"))
  as.numeric(strsplit(trimws(tail(out, 1)), " ")[[1]])
}

# A problem of fit-problems.R through ord on each thread count, in turns: the
# median seconds of each.
on_threads <- function(problem) {
  times <- matrix(NA_real_, runs, length(threads))
  for (r in seq_len(runs)) {
    for (i in seq_along(threads)) {
      zelmor_threads(threads[i])
      times[r, i] <- timed_fit(problem)$seconds
    }
  }
  apply(times, 2, median)
}

# One categorical fit by a route in a fresh R process: c(seconds, peak MB).
route_peak <- function(route) {
  out <- system2(file.path(R.home("bin"), "Rscript"),
                 c(shQuote(script), paste0("--route=", route), paste0("--threads=", memory_threads)),
                 stdout = TRUE, env = paste0("R_LIBS=", shQuote(paste(.libPaths(), collapse = ":"))))
  if (!is.null(attr(out, "status"))) stop("the worker of route ", route, " failed:\n", paste(out, collapse = "\n"))
  as.numeric(strsplit(trimws(tail(out, 1)), " ")[[1]])
}

# The targets of the ratios zelmor / randomForest on 1 and on 4 threads for
# p variables (NA: none).
ratio_targets <- function(p) c(if (p <= 40) 1.0 else if (p <= 80) 2.0 else NA, if (p <= 80) 1.0 else NA)
show_times <- function(label, s) {
  cat(sprintf("%s: %s\n", label, paste(sprintf("%s %.2f s", names(s), s), collapse = ", ")))
}

load_before <- load_average()
cat(sprintf("%d run%s of every figure, %d cores, load average %s\n", runs, if (runs == 1) "" else "s",
            parallel::detectCores(), load_before))
# warm-up: every code path loaded once before anything is timed
invisible(zelmor(y ~ ., numeric_frame(4, 200)))
if ("randomForest" %in% loadedNamespaces()) invisible(randomForest::randomForest(y ~ ., numeric_frame(4, 200)))
invisible(timed_fit(mixed(200)))

peers <- list()   # a row per data set: the median seconds and the targets of the ratios
if ("numeric" %in% only) {
  before <- 0     # the one-thread zelmor seconds of the last width timed
  for (p in widths) {
    label <- sprintf("numeric, p %d", p)
    if (before > limit) {  # and so every wider one
      cat(sprintf("%s: skipped (a narrower width took %.1f s on one thread)\n", label, before))
      times <- c(zelmor_1 = NA, zelmor_4 = NA, forest = NA)
    } else {
      times <- against_forest(numeric_frame(p))
      show_times(label, times)
      before <- times[["zelmor_1"]]
    }
    peers[[label]] <- list(times = times, targets = ratio_targets(p))
  }
}
if ("factors" %in% only) {
  times <- against_forest(factor_frame())
  show_times("40 factors", times)
  peers[["40 factors of 6 levels"]] <- list(times = times, targets = ratio_targets(40))
}
if ("categorical" %in% only) {
  categorical_s <- on_threads(categorical())
  cat(sprintf("categorical 30 x 10: %.2f s on 1 thread, %.2f s on 4\n", categorical_s[1], categorical_s[2]))
}
if ("mixed" %in% only) {
  mixed_s <- on_threads(mixed(4000))
  cat(sprintf("mixed n 4000: %.3f s on 1 thread, %.3f s on 4\n", mixed_s[1], mixed_s[2]))
}
if ("memory" %in% only) {
  peak <- sapply(1:2, route_peak)
  cat(sprintf("categorical 30 x 10, route %d: %.1f s, peak %.0f MB\n", 1:2, peak[1, ], peak[2, ]), sep = "")
}
ensemble_rows <- list()
if ("ensemble" %in% only) {
  problems <- c(lapply(setNames(c(20L, 40L, 80L), sprintf("numeric, p %d", c(20L, 40L, 80L))), numeric_frame),
                list("40 factors of 6 levels" = factor_frame()))
  for (label in names(problems)) {
    times <- ensemble_against_forest(problems[[label]])
    show_times(paste("ensemble,", label), times)
    ensemble_rows[[label]] <- list(times = times, bound = if (grepl("p 80", label)) 4 else 2)
  }
  ensemble_peak <- sapply(c(1L, memory_members), members_peak)
  cat(sprintf("categorical 30 x 10, %d member(s): %.1f s, peak %.0f MB, fit %.2f MB\n", c(1L, memory_members),
              ensemble_peak[1, ], ensemble_peak[2, ], ensemble_peak[3, ]), sep = "")
}
wide_rows <- list()
if ("wide" %in% only) {
  # c(seconds, peak MB) of one fit of a wide problem in a fresh process
  wide_fit <- function(name, engine) {
    out <- system2(file.path(R.home("bin"), "Rscript"),
                   c(shQuote(script), shQuote(paste0("--wide=", name)), paste0("--engine=", engine)), stdout = TRUE,
                   env = paste0("R_LIBS=", shQuote(paste(.libPaths(), collapse = ":"))))
    if (!is.null(attr(out, "status"))) return(c(NA, NA))   # randomForest refuses more than 53 levels
    as.numeric(strsplit(trimws(tail(out, 1)), " ")[[1]])
  }
  for (name in names(wide_problems)) {
    z <- z4 <- z8 <- f <- matrix(NA_real_, wide_runs, 2)
    for (r in seq_len(wide_runs)) {
      z[r, ] <- wide_fit(name, "zelmor1")
      z4[r, ] <- wide_fit(name, "zelmor4")
      z8[r, ] <- wide_fit(name, "workers8")
      if (!is.na(wide_problems[[name]]["p"])) f[r, ] <- wide_fit(name, "forest")
    }
    wide_rows[[name]] <- list(zelmor = apply(z, 2, median), zelmor_4 = apply(z4, 2, median),
                              zelmor_8 = apply(z8, 2, median), forest = apply(f, 2, median))
    cat(sprintf("%s: zelmor %.1f s, %.0f MB (4 threads %.1f s, 8 fold workers %.1f s); randomForest %.1f s, %.0f MB\n",
                name, wide_rows[[name]]$zelmor[1], wide_rows[[name]]$zelmor[2], wide_rows[[name]]$zelmor_4[1],
                wide_rows[[name]]$zelmor_8[1], wide_rows[[name]]$forest[1], wide_rows[[name]]$forest[2]))
  }
}
# The large case: every fit in a fresh process (its peak memory is the
# process's), the programs in turns at each size.
large_programs <- list(c("zelmor", 1), c("zelmor", 8), c("ranger", 8), c("randomForest", 1))
large_label <- function(p) {
  if (p[1] == "zelmor") sprintf("zelmor, %s thread%s", p[2], if (p[2] == "1") "" else "s")
  else if (p[1] == "ranger") sprintf("ranger, %s threads", p[2]) else p[1]
}
if ("large" %in% only) {
  if (!all(vapply(c("ranger", "randomForest"), requireNamespace, NA, quietly = TRUE)))
    stop("the large case needs the packages ranger and randomForest")
  sizes <- sort(as.integer(strsplit(option_value(args, "n", "20000,100000,500000,1000000"), ",")[[1]]))
  class_counts <- as.integer(strsplit(option_value(args, "classes", "2,5"), ",")[[1]])
  large_limit <- as.numeric(option_value(args, "large-limit", "600"))
  one_fit <- function(p, n, classes) {
    out <- system2(file.path(R.home("bin"), "Rscript"),
                   c(shQuote(script), sprintf("--large=%s,%d,%d,%s", p[1], n, classes, p[2])), stdout = TRUE,
                   env = paste0("R_LIBS=", shQuote(paste(.libPaths(), collapse = ":"))))
    if (!is.null(attr(out, "status"))) stop("the fit of ", p[1], " at n ", n, " failed:\n", paste(out, collapse = "\n"))
    as.numeric(strsplit(trimws(tail(out, 1)), " ")[[1]])
  }
  large_s <- large_mb <- list()   # per class count: sizes x programs
  for (classes in class_counts) {
    key <- as.character(classes)
    large_s[[key]] <- large_mb[[key]] <- matrix(NA_real_, length(sizes), length(large_programs),
                                                 dimnames = list(sizes, vapply(large_programs, large_label, "")))
    for (i in seq_along(sizes)) {
      for (j in seq_along(large_programs)) {
        before <- if (i > 1) large_s[[key]][i - 1, j] else 0
        if (is.na(before) || before * sizes[i] / sizes[max(i - 1, 1)] > large_limit) next
        r <- one_fit(large_programs[[j]], sizes[i], classes)
        large_s[[key]][i, j] <- r[1]
        large_mb[[key]][i, j] <- r[2]
        cat(sprintf("%d classes, n %d, %s: %.1f s, peak %.0f MB\n", classes, sizes[i],
                    large_label(large_programs[[j]]), r[1], r[2]))
      }
    }
  }
}
load_after <- load_average()

# ---- the tables ----
fmt <- function(x, digits = 2, unit = "") if (is.na(x)) "skipped" else sprintf("%.*f%s", digits, x, unit)
# A target and whether the value meets it; "–" where there is none.
verdict <- function(value, op, bound, shown = format(bound)) {
  if (is.na(bound)) return("–")
  target <- paste(c("<=" = "≤", "<" = "<", ">=" = "≥")[[op]], shown)
  if (is.na(value)) return(target)
  paste0(target, ": ", if (match.fun(op)(value, bound)) "met" else "missed")
}

lines <- character()
if (length(peers)) {
  lines <- c(markdown_row(c("data, n 1000, two classes", "zelmor, 1 thread", "4 threads", "randomForest",
                            "ratio, 1 thread", "target", "ratio, 4 threads", "target")),
             markdown_row(rep("---", 8)))
  for (label in names(peers)) {
    s <- peers[[label]]$times
    ratio <- s[1:2] / s[[3]]
    bound <- peers[[label]]$targets
    cells <- c(label, vapply(s, fmt, "", unit = " s"),
               fmt(ratio[[1]]), verdict(ratio[[1]], "<=", bound[1], sprintf("%.1f", bound[1])),
               fmt(ratio[[2]]), verdict(ratio[[2]], "<=", bound[2], sprintf("%.1f", bound[2])))
    lines <- c(lines, markdown_row(cells))
  }
  lines <- c(lines, "")
}
figures <- list()  # label -> c(measured, target)
if (all(c("numeric, p 40", "numeric, p 80") %in% names(peers))) {
  growth <- peers[["numeric, p 80"]]$times[["zelmor_1"]] / peers[["numeric, p 40"]]$times[["zelmor_1"]]
  figures[["zelmor, 1 thread: seconds at p 80 / seconds at p 40"]] <- c(fmt(growth), verdict(growth, "<=", 6))
}
if ("categorical" %in% only) {
  figures[["categorical 30 × 10, n 2000, 1 thread"]] <- c(fmt(categorical_s[1], unit = " s"),
                                                           verdict(categorical_s[1], "<", 3, "3 s"))
  figures[["categorical 30 × 10, n 2000, 4 threads"]] <- c(fmt(categorical_s[2], unit = " s"),
                                                            verdict(categorical_s[2], "<", 1, "1 s"))
}
if ("mixed" %in% only) {
  figures[["mixed, n 4000, 1 thread"]] <- c(fmt(mixed_s[1], 3, " s"), "–")
  figures[["mixed, n 4000, 4 threads"]] <- c(fmt(mixed_s[2], 3, " s"), "–")
  figures[["mixed, n 4000: speed-up on 4 threads"]] <- c(fmt(mixed_s[1] / mixed_s[2]),
                                                        verdict(mixed_s[1] / mixed_s[2], ">=", 3))
}
if ("memory" %in% only) {
  for (r in 1:2)
    figures[[sprintf("categorical 30 × 10: peak memory, %s route (fit %.1f s)",
                     c("neighbour", "discriminant")[r], peak[1, r])]] <-
      c(fmt(peak[2, r], 0, " MB"), verdict(peak[2, r], "<", 200, "200 MB"))
}
if (length(figures))
  lines <- c(lines, markdown_row(c("figure", "measured", "target")), markdown_row(rep("---", 3)),
             vapply(names(figures), function(f) markdown_row(c(f, figures[[f]])), ""), "")

heading <- paste0(
  sprintf("%s, R %s, %d cores (`parallel::detectCores()`), load average (1, 5, 15 minutes) %s before, %s after; ",
          format(Sys.Date()), getRversion(), parallel::detectCores(), load_before, load_after),
  if (runs == 1) "one run of every time" else sprintf("medians of %d runs taken in turns", runs),
  if ("memory" %in% only) sprintf("; peak memory on %d threads, each route in a fresh process", memory_threads),
  if (any(vapply(peers, function(r) anyNA(r$times), NA)))
    sprintf("; skipped: the numeric widths after one that took more than %g s on one thread", limit),
  if (length(peers)) "; the ratios are zelmor's seconds over randomForest's", ":")
cat("", lines, sprintf("load average after: %s", load_after), sep = "\n")
if (length(setdiff(only, c("ensemble", "wide", "large"))))
  replace_between_markers(file.path(here, "README.md"), "fit scaling", c("", strwrap(heading, 80), "", lines))

if ("ensemble" %in% only) {
  lines <- c(markdown_row(c("data, n 1000, two classes", sprintf("ensemble of %d, 1 worker", ensemble_members),
                            "4 workers", "randomForest", "ratio, 1 worker", "target", "ratio, 4 workers", "target")),
             markdown_row(rep("---", 8)))
  for (label in names(ensemble_rows)) {
    s <- ensemble_rows[[label]]$times
    ratio <- s[1:2] / s[[3]]
    bound <- ensemble_rows[[label]]$bound
    lines <- c(lines, markdown_row(c(label, vapply(s, fmt, "", unit = " s"),
                                     fmt(ratio[[1]]), verdict(ratio[[1]], "<=", 6, "6.0"),
                                     fmt(ratio[[2]]), verdict(ratio[[2]], "<=", bound, sprintf("%.1f", bound)))))
  }
  memory <- ensemble_peak[2, 2] / ensemble_peak[2, 1]
  lines <- c(lines, "", markdown_row(c("figure", "measured", "target")), markdown_row(rep("---", 3)),
             markdown_row(c("categorical 30 × 10, single fit: peak memory (fit, object)",
                            sprintf("%.0f MB (%.1f s, %.2f MB)", ensemble_peak[2, 1], ensemble_peak[1, 1],
                                    ensemble_peak[3, 1]), "–")),
             markdown_row(c(sprintf("categorical 30 × 10, %d members on 1 worker: peak memory (fit, object)",
                                    memory_members),
                            sprintf("%.0f MB (%.1f s, %.2f MB)", ensemble_peak[2, 2], ensemble_peak[1, 2],
                                    ensemble_peak[3, 2]), "–")),
             markdown_row(c("peak memory, ensemble / single fit", fmt(memory), verdict(memory, "<=", 3))), "")
  heading <- sprintf(paste("%s, R %s, %d cores, load average %s before, %s after; %s; each member's search on one",
                           "thread; %s; the memory figures each in a fresh process:"), format(Sys.Date()), getRversion(),
                     parallel::detectCores(), load_before, load_after,
                     if (runs == 1) "one run of every time" else sprintf("medians of %d runs taken in turns", runs),
                     if (ensemble_choice == "oob") "size and k chosen from the members' out-of-bag rows (choice \"oob\")"
                     else "each member's size and k by its own folds")
  cat("", lines, sep = "\n")
  replace_between_markers(file.path(here, "README.md"), "ensemble scaling", c("", strwrap(heading, 80), "", lines))
}

if ("wide" %in% only) {
  # the targets: peak memory, and the time over randomForest's
  memory_bound <- c("numeric 300 × 500" = 500, "numeric, n 1000, p 640" = 1000,
                    "a factor of 3000 levels, n 6000" = 500)
  time_bound <- c("numeric, n 1000, p 640" = 5)
  lines <- c(markdown_row(c("problem, two classes", "zelmor, 1 thread", "peak memory", "target", "4 threads",
                            "8 fold workers", "randomForest", "its peak memory",
                            "time ratio, 1 / 4 threads / 8 workers", "target, 1 thread / 8 workers")),
             markdown_row(rep("---", 10)))
  for (name in names(wide_rows)) {
    z <- wide_rows[[name]]$zelmor
    z4 <- wide_rows[[name]]$zelmor_4
    z8 <- wide_rows[[name]]$zelmor_8
    f <- wide_rows[[name]]$forest
    ratio <- c(z[1], z4[1], z8[1]) / f[1]
    # "≤ 5: missed / met": on one thread, and on the fold workers
    bound <- time_bound[name]
    time_verdict <- if (is.na(bound)) "–" else
      paste(verdict(ratio[1], "<=", bound, sprintf("%g", bound)), sub("^.*: ", "", verdict(ratio[3], "<=", bound)),
            sep = " / ")
    lines <- c(lines, markdown_row(c(name, fmt(z[1], 1, " s"), fmt(z[2], 0, " MB"),
                                     verdict(z[2], "<", memory_bound[name], sprintf("%g MB", memory_bound[name])),
                                     fmt(z4[1], 1, " s"), fmt(z8[1], 1, " s"),
                                     if (is.na(f[1])) "refuses over 53 levels" else fmt(f[1], 1, " s"),
                                     if (is.na(f[2])) "–" else fmt(f[2], 0, " MB"),
                                     if (is.na(f[1])) "–"
                                     else sprintf("%s / %s / %s", fmt(ratio[1]), fmt(ratio[2]), fmt(ratio[3])),
                                     time_verdict)))
  }
  heading <- sprintf(paste("%s, R %s, %d cores, load average %s before, %s after; %s; every fit in a fresh process",
                           "(zelmor(x, y) on one or four threads, or on one thread with its folds on 8 forked",
                           "workers, workers = 8; randomForest(x, y) with its defaults), its peak",
                           "resident size that of the whole process, the one-thread fit's for zelmor:"),
                     format(Sys.Date()), getRversion(), parallel::detectCores(), load_before, load_after,
                     if (wide_runs == 1) "one run of every fit" else sprintf("medians of %d runs", wide_runs))
  cat("", lines, sep = "\n")
  replace_between_markers(file.path(here, "README.md"), "wide scaling", c("", strwrap(heading, 80), "", lines))
}

# The large case's tables, with the growth exponents (the least-squares
# slope of log seconds on log n from 20 000 to 500 000 rows) and the
# targets, into a section of their own.
if ("large" %in% only) {
  lines <- character()
  for (key in names(large_s)) {
    s <- large_s[[key]]
    mb <- large_mb[[key]]
    lines <- c(lines, markdown_row(c(sprintf("n, %s classes", key), colnames(s), "peak, zelmor 8 threads",
                                     "peak, ranger")), markdown_row(rep("---", ncol(s) + 3)))
    for (i in seq_len(nrow(s)))
      lines <- c(lines, markdown_row(c(format(sizes[i], big.mark = " "), vapply(s[i, ], fmt, "", 1, " s"),
                                       fmt(mb[i, 2], 0, " MB"), fmt(mb[i, 3], 0, " MB"))))
    in_range <- sizes >= 20000 & sizes <= 500000
    slope <- apply(s, 2, function(t) {
      ok <- in_range & !is.na(t)
      if (sum(ok) < 2) NA else unname(coef(lm(log(t[ok]) ~ log(sizes[ok])))[2])
    })
    lines <- c(lines, markdown_row(c("growth exponent", vapply(slope, fmt, "", 2), "", "")), "")
    at <- function(n, j, m = s) {
      row <- as.character(as.integer(n))
      if (row %in% rownames(m)) m[row, j] else NA
    }
    figures <- list()
    figures[["n 500 000, 8 threads: zelmor / ranger"]] <- c(fmt(at(500000, 2) / at(500000, 3)),
                                                              verdict(at(500000, 2) / at(500000, 3), "<=", 1))
    figures[["n 1 000 000, zelmor on 8 threads"]] <- c(fmt(at(1e6, 2), 1, " s"), verdict(at(1e6, 2), "<", 300, "300 s"))
    figures[["growth exponent, zelmor on 8 threads"]] <- c(fmt(slope[[2]]), verdict(slope[[2]], "<=", 1.3))
    figures[["n 100 000, 1 thread: zelmor / randomForest"]] <- c(fmt(at(100000, 1) / at(100000, 4)),
                                                                   verdict(at(100000, 1) / at(100000, 4), "<=", 1))
    peak <- at(1e6, 2, mb)
    figures[["peak memory at n 1 000 000, zelmor on 8 threads"]] <- c(fmt(peak, 0, " MB"),
                                                                      verdict(peak, "<", 2048, "2 GB"))
    lines <- c(lines, markdown_row(c(sprintf("figure, %s classes", key), "measured", "target")),
               markdown_row(rep("---", 3)),
               vapply(names(figures), function(f) markdown_row(c(f, figures[[f]])), ""), "")
  }
  heading <- sprintf(paste("%s, R %s, %d cores, load average (1, 5, 15 minutes) %s before, %s after; one fit of",
                           "`mixed_frame(n, classes)` (fit-problems.R) per process, each program with its defaults;",
                           "skipped: sizes past %g s for a program."),
                     format(Sys.Date()), getRversion(), parallel::detectCores(), load_before, load_after, large_limit)
  cat("", lines, sep = "\n")
  replace_between_markers(file.path(here, "README.md"), "large data", c("", strwrap(heading, 80), "", lines))
}
