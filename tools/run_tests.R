# Runs the test suite against the package installed in .rlib and ends with
# one line "N passed, N failed"; exits non-zero on any failure.
suppressPackageStartupMessages({
  library(testthat)
  library(quorel)
})
results <- as.data.frame(testthat::test_dir("tests/testthat", reporter = "summary",
                                            stop_on_failure = FALSE, stop_on_warning = FALSE))
passed <- sum(results$passed)
failed <- sum(results$failed) + sum(results$error)
cat(sprintf("\n%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0) 1 else 0)
