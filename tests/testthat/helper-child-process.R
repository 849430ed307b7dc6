# Runs lines of R code in a child Rscript that loads this session's copy of
# the package, under a cap on virtual memory (kB) and a time limit
# (seconds), and returns what it printed. A call that would allocate
# gigabytes or run for minutes when broken then fails fast instead.
run_in_child <- function(code, memory_kb = 3e6, seconds = 30) {
  lib <- dirname(find.package("quorel"))
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(sprintf(".libPaths(c(%s, .libPaths()))", deparse(lib)),
               "suppressPackageStartupMessages(library(quorel))", code), script)
  command <- sprintf("ulimit -v %d; timeout %d %s --vanilla %s 2>&1", as.integer(memory_kb), as.integer(seconds),
                     shQuote(file.path(R.home("bin"), "Rscript")), shQuote(script))
  suppressWarnings(system2("bash", c("-c", shQuote(command)), stdout = TRUE))
}
