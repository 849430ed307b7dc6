# Inputs a careless or hostile caller may give: each ends in a clear R error
# or its sound result, quickly and without allocating more than it needs.

rec2 <- make_record(matrix(c(-1, 2, 1, -2), 2))

test_that("vectors longer than the matrix library can hold are refused unread", {
  long <- seq_len(2^32)  # compact: costs nothing until expanded
  cases <- list(
    function() qcall("joint_dur_dur_times", long, 0L, 1L, 1L, rec2, NULL),
    function() qcall("trans_probs_all", list(rec2), list(long), list(NULL)),
    function() qcall("multinom_hessian", matrix(0.5, 2, 1), long, c(1L, 1L, 1L), 1),
    function() qcall("forwardback", list(), diag(2), long, c(0.5, 0.5))
  )
  for (f in cases) expect_call_error(f(), "Mat::init(): requested size is too large")
})

test_that("as.list methods that misbehave are refusals, whatever they return", {
  withr_local_method <- function(body) {
    registerS3method("as.list", "hostile", body, envir = globalenv())
  }
  methods <- list(
    # an error condition whose message is not a string
    function(x) stop(structure(class = c("error", "condition"), list(message = 42, call = NULL))),
    function(x) stop("refused"),
    # not a list at all
    function(x) 42,
    function(x) NULL
  )
  for (m in methods) {
    withr_local_method(m)
    expect_call_error(qcall("eigen_decomp_list", structure(1, class = "hostile")),
                      "could not convert using R function : as.list")
  }
  # A well-behaved method of the session is used.
  withr_local_method(function(x) list(matrix(-1)))
  expect_identical(qcall("eigen_decomp_list", structure(1, class = "hostile"))[[1]]$rate,
                   matrix(-1))
})

test_that("failing calls leave nothing behind", {
  child <- run_child(c(
    "as.list.hostile <- function(x) stop(structure(class = c('error', 'condition'), list(message = 42, call = NULL)))",
    "big <- structure(runif(1e6), class = 'hostile')",
    "rss <- function() as.numeric(gsub('[^0-9]', '', grep('^VmRSS', readLines('/proc/self/status'), value = TRUE)))",
    "f <- function() tryCatch(qcall('dur_loop', big, big, big, big, big, big, 1L, 1L), error = function(e) NULL)",
    "for (i in 1:5) f(); invisible(gc()); before <- rss()",
    "for (i in 1:100) f(); invisible(gc())",
    "cat(if (rss() - before < 20000) 'no growth' else paste('grew by', rss() - before, 'kB'), '\\n')"))
  expect_child_line(child, "no growth ")
})

test_that("a derivative array with a huge slice count allocates nothing of that size", {
  child <- run_child(c(
    "r <- tryCatch(qcall('multinom_hessian', matrix(0.5, 2, 1), numeric(0), c(0L, 0L, .Machine$integer.max), 1), error = conditionMessage)",
    "cat(r, '\\n')"), mem_mb = 1500)
  expect_child_line(child, "matrix multiplication: incompatible matrix dimensions: 0x0 and 2x2 ")
})

test_that("a vector too large to expand fails with R's own message, cleanly", {
  child <- run_child(c(
    "f <- function() tryCatch(qcall('multinom_hessian', matrix(0.5, 2, 1), seq_len(2^31), c(1L, 1L, 1L), 1), error = conditionMessage)",
    "cat(f(), '\\n')",
    "rss <- function() as.numeric(gsub('[^0-9]', '', grep('^VmRSS', readLines('/proc/self/status'), value = TRUE)))",
    "before <- rss(); for (i in 1:50) f(); invisible(gc())",
    "cat(if (rss() - before < 20000) 'no growth' else 'grew', '\\n')"), mem_mb = 2000)
  expect_true(any(grepl("^cannot allocate vector of size", child$output)), info = paste(child$output, collapse = "\n"))
  expect_child_line(child, "no growth ")
})

test_that("a long call stops at Ctrl-C with R's own interrupt, and R goes on", {
  # Tens of seconds of products unanswered.
  got <- interrupt_child(c("h <- 300; u <- 400", "p <- matrix(1 / h, h, u); d <- runif(h * h * u)"),
                         list(hessian = "qcall('multinom_hessian', p, d, c(h, h, u), rep(1, u))"))
  expect_identical(got, c("hessian interrupted", "still alive"))
})
