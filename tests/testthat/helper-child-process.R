# Runs R code in a child Rscript under a cap on its virtual memory and a
# wall-clock limit, so that a call that would allocate gigabytes or never
# return fails the test instead of the machine. Returns the exit status and
# everything the child printed.
run_child <- function(code, mem_mb = 3000, timeout = 120) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c("suppressPackageStartupMessages(library(quorel))",
               "qcall <- function(name, ...) .Call(name, ..., PACKAGE = 'quorel')",
               code), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  command <- sprintf("ulimit -v %d; exec %s --vanilla %s 2>&1", as.integer(mem_mb * 1024),
                     shQuote(rscript), shQuote(script))
  output <- suppressWarnings(system2("bash", c("-c", shQuote(command)), stdout = TRUE,
                                     timeout = timeout))
  list(status = attr(output, "status") %||% 0L, output = output)
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# The child's output must hold this line.
expect_child_line <- function(child, line) {
  expect_true(line %in% child$output, info = paste(child$output, collapse = "\n"))
}
