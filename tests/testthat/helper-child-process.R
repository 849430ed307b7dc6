# Child R processes for the tests that must not take the test run down with
# them: calls that would allocate gigabytes or never return if broken, and
# calls interrupted with SIGINT. The child loads this session's copy of the
# package.

child_script <- function(code) {
  script <- tempfile(fileext = ".R")
  lib <- dirname(find.package("quorel"))
  writeLines(c(sprintf(".libPaths(c(%s, .libPaths()))", deparse(lib)),
               "suppressPackageStartupMessages(library(quorel))",
               "qcall <- function(name, ...) .Call(name, ..., PACKAGE = 'quorel')",
               code), script)
  script
}

# Runs the lines of R code under a cap on the child's virtual memory and a
# wall-clock limit; returns the exit status and everything it printed.
run_child <- function(code, mem_mb = 3000, timeout = 120) {
  script <- child_script(code)
  on.exit(unlink(script))
  command <- sprintf("ulimit -v %d; exec %s --vanilla %s 2>&1", as.integer(mem_mb * 1024),
                     shQuote(file.path(R.home("bin"), "Rscript")), shQuote(script))
  output <- suppressWarnings(system2("bash", c("-c", shQuote(command)), stdout = TRUE,
                                     timeout = timeout))
  status <- attr(output, "status")
  list(status = if (is.null(status)) 0L else status, output = output)
}

# After the setup lines, runs each named call (a string of R code) and
# sends the child SIGINT `after` seconds into it. Each call must give way:
# the result is one line per call, "<name> interrupted" when R's interrupt
# reached the call's caller well before `limit` seconds, and a last line
# "still alive" when R went on afterwards.
interrupt_child <- function(setup, calls, after = 1, limit = 15, mem_mb = 3000) {
  run <- unlist(lapply(names(calls), function(name) c(
    sprintf("system(sprintf('(sleep %g; kill -INT %%d) > /dev/null 2>&1 &', Sys.getpid()))", after),
    "started <- proc.time()[['elapsed']]",
    sprintf("r <- tryCatch({ %s; 'finished' }, interrupt = function(e) 'interrupted')", calls[[name]]),
    sprintf("early <- proc.time()[['elapsed']] - started < %g", limit),
    sprintf("cat('%s', if (identical(r, 'interrupted') && early) 'interrupted' else r, '\\n')", name),
    # A signal that arrives after a call that finished early is spent here.
    "if (!identical(r, 'interrupted')) tryCatch(Sys.sleep(2 * after), interrupt = function(e) NULL)")))
  child <- run_child(c(setup, run, "cat('still alive\\n')"), mem_mb = mem_mb,
                     timeout = length(calls) * (limit + 3 * after) + 30)
  trimws(child$output)
}

# The child's output must hold this line.
expect_child_line <- function(child, line) {
  expect_true(line %in% child$output, info = paste(child$output, collapse = "\n"))
}
