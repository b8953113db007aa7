test_that("the package loads its compiled core with its entry points registered", {
  dll <- getLoadedDLLs()[["zelmor"]]
  expect_false(is.null(dll))
  routines <- getDLLRegisteredRoutines(dll)$.C
  expect_true("donnwrap" %in% names(routines))
  expect_identical(routines$donnwrap$numParameters, 20L)
  # reachable under its registered name from the namespace too
  expect_s3_class(getNativeSymbolInfo("donnwrap", PACKAGE = "zelmor"), "CRoutine")
})

test_that("symbols outside the registered table are not looked up dynamically", {
  dll <- getLoadedDLLs()[["zelmor"]]
  expect_false(unclass(dll)[["dynamicLookup"]])
  expect_error(getNativeSymbolInfo("f_euclidean", PACKAGE = "zelmor"))
})
