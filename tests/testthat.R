library(testthat)
library(zelmor)

test_check("zelmor")
