test_that("the package loads its compiled core", {
  dll <- getLoadedDLLs()[["zelmor"]]
  expect_false(is.null(dll))
  expect_s3_class(getDLLRegisteredRoutines(dll), "DLLRegisteredRoutines")
})

test_that("symbols outside the registered table are not looked up dynamically", {
  dll <- getLoadedDLLs()[["zelmor"]]
  expect_false(unclass(dll)[["dynamicLookup"]])
})
