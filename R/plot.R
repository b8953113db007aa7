# plot(): the cross-validation curve, or the scores of the model's variables.

plot.zelmor <- function(x, which = c("cv", "scores"), ...) {
  check_fit(x, "x")
  which <- check_choice(which[1L], "which", c("cv", "scores"))
  if (which == "cv") plot_cv(x, ...) else plot_scores(x, ...)
  invisible(x)
}

plot_cv <- function(x, ...) {
  cv <- x$cv
  size <- seq_len(nrow(cv))
  # room above the curves for the legend
  span <- range(cv, na.rm = TRUE)
  top <- span[2L] + if (x$method == "knn") 0.35 * max(diff(span), 0.01) else 0
  args <- with_defaults(list(x = size, y = cv, type = "b", pch = 1, lty = 1,
                             col = grDevices::hcl.colors(max(ncol(cv), 2L), "Dark 3")[seq_len(ncol(cv))],
                             xaxt = "n", ylim = c(span[1L], top), xlab = "Number of variables",
                             ylab = "Error rate", main = "Cross-validated error"), ...)
  do.call(graphics::matplot, args)
  colours <- rep_len(args$col, ncol(cv))
  graphics::axis(1, at = size)
  chosen <- if (x$method == "knn") match(x$k, x$k_candidates) else 1L
  # the chosen k's curve on top, where equal curves would hide it
  graphics::lines(size, cv[, chosen], type = "b", pch = 1, lwd = 2, col = colours[chosen])
  graphics::points(x$size, x$cv_error, pch = 19, cex = 1.6, col = colours[chosen])
  if (x$method == "knn")
    graphics::legend("top", legend = paste("k =", colnames(cv)), col = colours, lty = 1, pch = 1,
                     lwd = ifelse(seq_along(colours) == chosen, 2, 1),
                     bty = "n", horiz = TRUE, title = sprintf("chosen: %d variable%s, k = %d", x$size,
                                                if (x$size > 1L) "s" else "", x$k))
}

# A plotting call's arguments: ours, with those of the user's '...' in their place.
with_defaults <- function(defaults, ...) utils::modifyList(defaults, list(...))

plot_scores <- function(x, ...) {
  s <- scores(x)
  if (length(s) == 0L) {
    graphics::plot.new()
    graphics::title(main = "No variable in the model")
    return(invisible())
  }
  shape <- grDevices::n2mfrow(length(s))
  old <- graphics::par(mfrow = shape)
  on.exit(graphics::par(old))
  for (name in names(s)) {
    v <- x$variables[[name]]
    y <- s[[name]]
    if (NCOL(y) == 0L) {   # a discriminant fit that classifies in no dimension
      graphics::plot.new()
      graphics::title(main = name, sub = "no discriminant dimension in use")
    } else if (v$type == type_numeric) plot_knot_scores(v, y, name, ...)
    else do.call(graphics::barplot, with_defaults(list(height = t(as.matrix(y)), beside = TRUE, names.arg = v$levels,
                                                       main = name, ylab = "Score"), ...))
  }
}

# A numeric variable scores sum over the knots t below x of (x - t) times
# the knot's score: a line broken at the knots.
plot_knot_scores <- function(v, y, name, ...) {
  y <- as.matrix(y)
  grid <- sort(unique(c(seq(min(v$range, v$knots), max(v$range, v$knots), length.out = 200L), v$knots)))
  hinge <- outer(grid, v$knots, function(g, t) pmax(g - t, 0))
  do.call(graphics::matplot, with_defaults(list(x = grid, y = hinge %*% y, type = "l", lty = 1, xlab = name,
                                                ylab = "Score", main = name), ...))
  graphics::rug(v$knots)
}
