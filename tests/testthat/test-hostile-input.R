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

# A small valid cohort of one subject and a 3-state record, in the child.
child_cohort <- c(
  "q <- matrix(c(-1, 0.6, 0.4, 0.3, -0.8, 0.5, 0, 0, 0), 3, 3, byrow = TRUE)",
  "rec <- .Call('eigen_decomp_list', list(q), PACKAGE = 'quorel')[[1]]",
  "rec$replicate <- FALSE",
  "fb <- list(logalpha = matrix(log(1/3), 2, 3), logbeta = matrix(log(1/3), 2, 3), LL = 0)",
  "cohort <- list(list(fb), list(0.5), list(rec), list(c(1L, 1L)), list(matrix(1, 3, 1)), list(NULL))",
  "message_of <- function(expr) tryCatch({ force(expr); 'no error' }, error = conditionMessage)",
  "q_call <- function(...) .Call(..., PACKAGE = 'quorel')"
)

test_that("counts that are NA, negative or far too large fail before any large allocation", {
  # In a child capped at 3 GB: a regression ends in an allocation failure
  # (another message) instead of filling the machine's memory.
  cases <- list(
    list("q_call('dur_loop', NULL, NULL, list(NULL), NULL, NULL, NULL, NA, NULL)",
         "n_states must be a count, not NA"),
    list("q_call('dur_loop', NULL, NULL, list(NULL), NULL, NULL, NULL, -3L, NULL)",
         "n_states must not be negative (got -3)"),
    list("q_call('trans_loop', NULL, NULL, list(NULL), NULL, NULL, NULL, NA, 1L, cbind(1L, 2L))",
         "n_states must be a count, not NA"),
    list("q_call('trans_loop', NULL, NULL, NULL, NULL, NULL, NULL, -3L, 1L, cbind(1L, 2L))",
         "n_states must not be negative (got -3)"),
    list("q_call('dur_times', 1L, list(1), list(rec), NA, list(NULL), 1L)",
         "n_states must be a count, not NA"),
    list("q_call('trans_times', 1L, 2L, list(numeric(0)), list(rec), -3L, list(NULL), 1L)",
         "n_states must not be negative (got -3)"),
    # A list shorter than the subject count, with a count of 1e9 states.
    list("q_call('dur_loop', NULL, NULL, list(NULL), NULL, NULL, NULL, 1e9, NULL)",
         "element 1 of argument 5 is missing: the list has 0 elements"),
    # Counts larger than the record's order: the kernel's own failure.
    list("do.call(q_call, c('dur_loop', cohort, 1e9, 1L))", "Mat::operator(): out of bounds"),
    list("do.call(q_call, c('trans_loop', cohort, 4e4, 1L, list(cbind(1L, 2L))))",
         "element-wise multiplication: incompatible matrix dimensions: 3x3 and 40000x40000"),
    list("q_call('dur_times', 1L, list(c(0.5, 1)), list(rec), 2e4, list(NULL), 1L)",
         "Mat::init(): size is fixed and hence cannot be changed"),
    list("q_call('trans_times', 1L, 2L, list(c(0.5, 1)), list(rec), 4e4, list(NULL), 1L)",
         "element-wise multiplication: incompatible matrix dimensions: 3x3 and 40000x40000"),
    # 1e9 subjects of one state and one symbol: 16 GB of results if allocated first.
    list("q_call('E_step_emission_init_all', list(), list(), 1L, 1L, 1e9L)",
         "element 1 of argument 2 is missing: the list has 0 elements"),
    list("q_call('E_step_emission_init_all', list(fb, fb), list(c(1L, 1L), c(1L, 1L)), 3L, 1L, 1e9L)",
         "element 3 of argument 2 is missing: the list has 2 elements"),
    list("q_call('E_step_emission_init_all', list(fb, unname(fb)), list(c(1L, 1L), c(1L, 1L)), 3L, 1L, 1e9L)",
         "index out of bounds"),
    list("q_call('E_step_emission_init_all', list(fb, fb), list(c(1L, 1L), c(1L, 1L)), 2L, 1L, 1e9L)",
         "copy into submatrix: incompatible matrix dimensions: 2x1 and 3x1"),
    # Every symbol up to the largest int: one pass over one observation.
    list("q_call('E_step_emission_init_all', list(list(logalpha = matrix(0, 1, 0), logbeta = matrix(0, 1, 0), LL = 0)), list(1L), 0L, .Machine$integer.max, 1L)",
         "Cube::slice(): index out of bounds"),
    # A derivative array of INT_MAX empty slices.
    list("q_call('multinom_hessian', matrix(0.5, 2, 1), numeric(0), c(0L, 0L, .Machine$integer.max), 1)",
         "matrix multiplication: incompatible matrix dimensions: 0x0 and 2x2")
  )
  code <- c(child_cohort, vapply(cases, function(case) sprintf("cat(message_of(%s), '\\n', sep = '')", case[[1]]), ""))
  got <- run_child(code)$output
  # Matrix-layer failures also write their console line; only the messages count here.
  got <- got[got != "" & !startsWith(got, "error: ")]
  expect_identical(got, vapply(cases, `[[`, "", 2))
})

test_that("long calls stop at Ctrl-C with R's own interrupt, and R goes on", {
  # Tens of seconds of products unanswered.
  got <- interrupt_child(c("h <- 300; u <- 400", "p <- matrix(1 / h, h, u); d <- runif(h * h * u)"),
                         list(hessian = "qcall('multinom_hessian', p, d, c(h, h, u), rep(1, u))"))
  expect_identical(got, c("hessian interrupted", "still alive"))
})

test_that("a long loop call gives way to an interrupt, on either path", {
  skip_on_os("windows")
  long_call <- c(
    "n <- 24L",
    "set.seed(1)",
    "q <- matrix(runif(n * n, 0.1, 2), n, n); diag(q) <- 0; diag(q) <- -rowSums(q)",
    "rec <- .Call('eigen_decomp_list', list(q), PACKAGE = 'quorel')[[1]]",
    "rec$replicate <- TRUE",
    "m <- 20000L",
    "fb <- list(logalpha = matrix(log(1/n), m + 1, n), logbeta = matrix(log(1/n), m + 1, n), LL = 0)",
    "args <- list(list(fb), list(rep(1, m)), list(rec), list(rep(1L, m + 1)), list(matrix(1, n, 1)), list(NULL), n, 1L)",
    "plain <- args; plain[[1]][[1]] <- as.pairlist(fb)",
    "pairs <- cbind(1L, 2L)")
  # Each call would run for tens of seconds unanswered.
  got <- interrupt_child(long_call, list(
    fast = "do.call(.Call, c('trans_loop', args, list(pairs), PACKAGE = 'quorel'))",
    plain = "do.call(.Call, c('dur_loop', plain, PACKAGE = 'quorel'))"), after = 0.5, limit = 10)
  expect_identical(got, c("fast interrupted", "plain interrupted", "still alive"))
})

test_that("compact sequences among the inputs give what their plain copies give", {
  # 1:3 is an ALTREP vector that R expands only on demand; 1:3 + 0L is the
  # same numbers in an ordinary vector.
  cohort <- absorbing_cohort(list(list(lengths = c(0.4, 1.1), codes = 1:3, exact = NULL),
                                  list(lengths = c(0.7, 0.2, 1.3), codes = c(1L, 2L, 1L, 2L), exact = NULL)))
  rec <- cohort$rec
  args <- function(expand) {
    s <- cohort$subjects
    codes <- lapply(s, function(x) if (expand) x$codes + 0L else x$codes)
    list(lapply(s, `[[`, "fb"), lapply(s, `[[`, "lengths"), list(rec, rec), codes,
         list(cohort$emission, cohort$emission), list(NULL, NULL), 3L, 3L)
  }
  pairs <- cbind(c(1L, 2L, 1L), c(2L, 1L, 3L))
  expect_identical(do.call(qcall, c("dur_loop", args(FALSE))), do.call(qcall, c("dur_loop", args(TRUE))))
  expect_identical(do.call(qcall, c("trans_loop", args(FALSE), list(pairs))),
                   do.call(qcall, c("trans_loop", args(TRUE), list(pairs))))
  p <- lapply(cohort$subjects, `[[`, "p")
  expect_identical(qcall("likelihood_list", p, list(cohort$emission, cohort$emission),
                         list(cohort$init, cohort$init), list(1:3, c(1L, 2L, 1L, 2L))),
                   qcall("likelihood_list", p, list(cohort$emission, cohort$emission),
                         list(cohort$init, cohort$init), list(1:3 + 0L, c(1L, 2L, 1L, 2L))))
  expect_identical(qcall("joint_dur_dur_times", c(0.5, 1), 0L, 1L, 2L, rec, 2L),
                   qcall("joint_dur_dur_times", c(0.5, 1), 0L, 1L, 2L, rec, 2L + 0L))
})
