# Command-line options and README sections for the benchmark scripts that
# take options and write their figures into README.md (accuracy.R,
# fit_scaling.R).

# The value of --name=value among args (the last one given), else default.
option_value <- function(args, name, default = NULL) {
  hit <- grep(paste0("^--", name, "="), args, value = TRUE)
  if (length(hit) == 0) default else sub(paste0("^--", name, "="), "", hit[length(hit)])
}

markdown_row <- function(cells) paste0("| ", paste(cells, collapse = " | "), " |")

# Replaces the text between two marker lines of a file.
replace_between_markers <- function(file, name, lines) {
  text <- readLines(file)
  start <- grep(sprintf("<!-- %s start -->", name), text, fixed = TRUE)
  end <- grep(sprintf("<!-- %s end -->", name), text, fixed = TRUE)
  if (length(start) != 1 || length(end) != 1 || end < start)
    stop(sprintf("%s has no single pair of '%s' markers", file, name))
  writeLines(c(text[seq_len(start)], lines, text[end:length(text)]), file)
}
