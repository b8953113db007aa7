# Worked example.
library(zelmor)
cat("zelmor", as.character(packageVersion("zelmor")), "is installed and its compiled core is loaded.\n")
cat("The fitting interface is not in this version yet.\n")
