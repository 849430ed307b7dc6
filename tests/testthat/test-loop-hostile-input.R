# Careless or hostile counts given to the path-statistics entry points: a
# clear error, before anything of the count's size is allocated. The calls
# run in a child R process whose address space is capped, so that a
# regression ends in an allocation failure (a different message) instead of
# filling the machine's memory.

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
         "element-wise multiplication: incompatible matrix dimensions: 3x3 and 40000x40000")
  )
  code <- c(child_cohort, vapply(cases, function(case) sprintf("cat(message_of(%s), '\\n', sep = '')", case[[1]]), ""))
  got <- run_child(code)$output
  # Matrix-layer failures also write their console line; only the messages count here.
  got <- got[got != "" & !startsWith(got, "error: ")]
  expect_identical(got, vapply(cases, `[[`, "", 2))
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
