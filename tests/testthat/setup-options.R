# Fits of the tests show no progress unless a test asks for it.
options(zelmor.progress = FALSE)
