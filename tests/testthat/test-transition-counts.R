# Transition counts: per-interval moment matrices against Van Loan, the
# exact-entry slices against their closed forms, and the posterior expected
# counts against enumeration over hidden states.

call_trans_times <- function(from, to, lengths, rec, n, exact = NULL, a = 1L)
  qcall("trans_times", from, to, list(lengths), list(rec), n, list(exact), a)

test_that("trans_times slices are Van Loan integrals and the exact slice takes its closed form", {
  q <- random_rate_matrix(3, 5)
  rec <- make_record(q)
  lengths <- c(0.3, 1.1, 2.4)
  cases <- expand.grid(from = 1:3, to = 1:3)
  cases <- cases[cases$from != cases$to, ]
  for (r in seq_len(nrow(cases))) {
    from <- cases$from[r]
    to <- cases$to[r]
    plain <- call_trans_times(from, to, lengths, rec, 3L)
    expect_identical(dim(plain), c(3L, 3L, 3L))
    vl <- lapply(lengths, function(t) van_loan(q, q[from, to] * unit_matrix(3, from, to), t))
    for (k in 1:3) expect_lt(rel_err(plain[, , k], vl[[k]]), 1e-9)
    for (a in 1:3) for (e in 2:4) {
      got <- call_trans_times(from, to, lengths, rec, 3L, exact = e, a = a)
      ref <- if (a == to) {
        x <- matrix(0, 3, 3)
        x[, to] <- expm::expm(q * lengths[e - 1])[, from] * q[from, to]
        x
      } else vl[[e - 1]] %*% exact_entry_rates_r(q, a)
      info <- sprintf("from %d to %d exact %d at %d", from, to, a, e)
      expect_lt(rel_err(got[, , e - 1], ref), 1e-9, label = info)
      expect_identical(got[, , -(e - 1)], plain[, , -(e - 1)], info = info)
    }
  }
  # A pair from a state to itself goes to the kernel like any other.
  expect_lt(rel_err(call_trans_times(2L, 2L, 0.7, rec, 3L)[, , 1],
                    van_loan(q, q[2, 2] * unit_matrix(3, 2, 2), 0.7)), 1e-9)
})

test_that("trans_times edge cases and failures", {
  q <- random_rate_matrix(3, 6)
  rec <- make_record(q)
  expect_identical(dim(call_trans_times(1L, 2L, numeric(0), rec, 3L)), c(0L, 0L, 0L))
  expect_identical(dim(call_trans_times(1L, 2L, 1, rec, 3L, a = "not a state")), c(3L, 3L, 1L))
  oob <- "Mat::operator(): out of bounds"
  cases <- list(
    list(args = list(1L, 2L, list(1), list(rec), 3L, list(1L), 1L), message = oob),
    list(args = list(1L, 2L, list(1), list(rec), 3L, list(0L), 1L), message = oob),
    list(args = list(1L, 2L, list(1), list(rec), 3L, list(-4L), 2L), message = oob),
    list(args = list(1L, 2L, list(c(1, 2)), list(rec), 3L, list(4L), 1L), message = oob),
    list(args = list(1L, 2L, list(numeric(0)), list(rec), 3L, list(2L), 1L), message = oob),
    list(args = list(0L, 2L, list(numeric(0)), list(rec), 3L, list(NULL), 1L), message = oob),
    list(args = list(1L, 4L, list(1), list(rec), 3L, list(NULL), 1L), message = oob),
    list(args = list(NA, 1L, list(1), list(rec), 3L, list(NULL), 1L), message = oob),
    list(args = list(1L, 2L, list(1), list(rec), 0L, list(NULL), 1L), message = oob),
    list(args = list(1L, 2L, list(1), list(rec), 3L, list(2L), 0L), message = "Mat::col(): out of bounds"),
    list(args = list(1L, 2L, list(1), list(rec), 3L, list(2L), 4L), message = "Mat::col(): out of bounds"),
    list(args = list(1L, 2L, list(1), list(rec), 3L, list(2L), "a"), message = "not compatible with INTSXP"),
    list(args = list(1L, 2L, list(1), list(rec), 3L, list(2:3), 1L), message = "expecting a single value"),
    list(args = list(1L, 2L, list(1), list(rec), 2L, list(NULL), 1L),
         message = "element-wise multiplication: incompatible matrix dimensions: 3x3 and 2x2"),
    list(args = list(1L, 2L, list(1), list(rec), 70000L, list(NULL), 1L), message = "Cube::init(): requested size is too large"),
    list(args = list(1L, 2L, list(numeric(0)), list(rec), 70000L, list(NULL), 1L), message = "Mat::init(): requested size is too large"),
    list(args = list("a", 2L, list(1), list(rec), 3L, list(NULL), 1L), message = "not compatible with INTSXP"),
    list(args = list("a", 2L, list("b"), list(rec), 3L, list(NULL), 1L), message = "not compatible with REALSXP"),
    list(args = list("a", 2L, list("b"), list(rec[c("values", "vectors")]), 3L, list(NULL), 1L), message = "index out of bounds"),
    list(args = list("a", 2L, list("b"), list(rec), c(3L, 3L), list(NULL), 1L), message = "expecting a single value"),
    list(args = list(1L, 2L, list(), list(rec), 3L, list(NULL), 1L), message = "element 1 of argument 3 is missing: the list has 0 elements"),
    list(args = list(1L, 2L, list(1), NULL, 3L, list(NULL), 1L), message = "element 1 of argument 4 is missing: the list has 0 elements"),
    list(args = list(1L, 2L, list(1), list(rec), 3L, NULL, 1L), message = "element 1 of argument 6 is missing: the list has 0 elements")
  )
  for (case in cases) expect_call_error(do.call(qcall, c("trans_times", case$args)), case$message)
})

# Three subjects of the absorbing model: plain, entering state 3 exactly at
# its last observation, and observed once.
transition_cohort <- function() {
  absorbing_cohort(list(
    list(lengths = c(0.5, 1.2, 0.8), codes = c(1L, 2L, 2L, 1L), exact = NULL),
    list(lengths = c(0.7, 1.5), codes = c(2L, 1L, 3L), exact = 3L),
    list(lengths = numeric(0), codes = 2L, exact = NULL)
  ))
}

call_trans_loop <- function(cohort, pairs, n = 3L, a = 3L) {
  ss <- cohort$subjects
  qcall("trans_loop", lapply(ss, `[[`, "fb"), lapply(ss, `[[`, "lengths"),
        rep(list(cohort$rec), length(ss)), lapply(ss, `[[`, "codes"),
        rep(list(cohort$emission), length(ss)), lapply(ss, function(s) s$exact), n, a, pairs)
}

test_that("trans_loop expected counts agree with enumeration over hidden states", {
  cohort <- transition_cohort()
  q <- cohort$q
  pairs <- as.matrix(expand.grid(from = 1:3, to = 1:3))
  pairs <- pairs[pairs[, 1] != pairs[, 2], ]
  got <- call_trans_loop(cohort, pairs)
  expect_identical(dim(got), c(3L, 3L, 3L))
  for (k in 1:2) {
    s <- cohort$subjects[[k]]
    for (r in seq_len(nrow(pairs))) {
      from <- pairs[r, 1]
      to <- pairs[r, 2]
      moments <- lapply(s$lengths, function(t) van_loan(q, q[from, to] * unit_matrix(3, from, to), t))
      if (!is.null(s$exact)) {
        e <- s$exact
        moments[[e - 1]] <- if (to == 3) {
          x <- matrix(0, 3, 3)
          x[, to] <- expm::expm(q * s$lengths[e - 1])[, from] * q[from, to]
          x
        } else moments[[e - 1]] %*% exact_entry_rates_r(q, 3)
      }
      ref <- brute_expectation(s$p, moments, cohort$emission, s$codes, cohort$init)
      info <- sprintf("subject %d, %d -> %d", k, from, to)
      if (ref == 0) expect_lt(abs(got[from, to, k]), 1e-12, label = info)
      else expect_lt(abs(got[from, to, k] - ref) / ref, 1e-9, label = info)
    }
  }
  expect_identical(got[, , 3], matrix(0, 3, 3))
  expect_identical(diag(got[, , 1]), c(0, 0, 0))
  # Listing a pair twice, or alone, changes nothing; unlisted pairs stay 0.
  twice <- call_trans_loop(cohort, rbind(c(2L, 3L), c(2L, 3L), c(1L, 2L)))
  expect_identical(twice[2, 3, ], got[2, 3, ])
  expect_identical(twice[1, 2, ], got[1, 2, ])
  expect_identical(sum(twice != 0), sum(twice[2, 3, ] != 0) + sum(twice[1, 2, ] != 0))
  expect_identical(call_trans_loop(cohort, cbind(c(2L, 2L), c(3L, 3L), 9L)), call_trans_loop(cohort, cbind(2L, 3L)))
})

test_that("trans_loop edge cases and failures", {
  cohort <- transition_cohort()
  expect_identical(call_trans_loop(cohort, matrix(0L, 0, 2)), array(0, c(3, 3, 3)))
  empty <- qcall("trans_loop", NULL, NULL, NULL, NULL, NULL, NULL, 3L, 1L, cbind(1L, 2L))
  expect_identical(dim(empty), c(0L, 0L, 0L))
  expect_identical(dim(qcall("trans_loop", NULL, NULL, NULL, NULL, NULL, NULL, 3L, 1L, cbind(1L))), c(0L, 0L, 0L))
  # The exact state is read only for subjects with an exact index.
  plain <- cohort
  plain$subjects[[2]]$exact <- NULL
  plain$subjects[[2]]$fb <- forward_backward_r(transition_list_r(cohort$q, c(0.7, 1.5)),
                                               cohort$emission, c(2L, 1L, 3L), cohort$init)
  expect_identical(dim(call_trans_loop(plain, cbind(1L, 2L), a = "x")), c(3L, 3L, 3L))

  oob <- "Mat::operator(): out of bounds"
  bad_exact <- function(e) { x <- cohort; x$subjects[[2]]$exact <- e; x }
  cases <- list(
    list(run = function() call_trans_loop(cohort, cbind(1L)), message = oob),
    list(run = function() call_trans_loop(cohort, cbind(0L, 1L)), message = oob),
    list(run = function() call_trans_loop(cohort, cbind(1L, 4L)), message = oob),
    list(run = function() call_trans_loop(cohort, cbind(1L, 2L), n = 0L), message = oob),
    list(run = function() call_trans_loop(cohort, cbind(1L, 2L), n = 70000L), message = "Cube::init(): requested size is too large"),
    list(run = function() call_trans_loop(cohort, cbind(1L, 2L), n = 2L),
         message = "element-wise multiplication: incompatible matrix dimensions: 3x3 and 2x2"),
    list(run = function() call_trans_loop(cohort, cbind(1L, 2L), a = "x"), message = "not compatible with INTSXP"),
    list(run = function() call_trans_loop(cohort, cbind(1L, 2L), a = 0L), message = "Mat::col(): out of bounds"),
    list(run = function() call_trans_loop(bad_exact(1L), cbind(1L, 2L)), message = oob),
    list(run = function() call_trans_loop(bad_exact(4L), cbind(1L, 2L)), message = oob),
    list(run = function() call_trans_loop(cohort, c(1L, 2L)), message = "not a matrix"),
    list(run = function() call_trans_loop(cohort, cbind("1", "2")), message = "not compatible with INTSXP")
  )
  for (case in cases) expect_call_error(case$run(), case$message)

  ss <- cohort$subjects
  args <- list(lapply(ss, `[[`, "fb"), lapply(ss, `[[`, "lengths"), rep(list(cohort$rec), 3),
               lapply(ss, `[[`, "codes"), rep(list(cohort$emission), 3),
               lapply(ss, function(s) s$exact), 3L, 3L, cbind(1L, 2L))
  for (pos in c(1, 2, 4, 5, 6)) {
    shortened <- args
    shortened[[pos]] <- shortened[[pos]][1:2]
    expect_call_error(do.call(qcall, c("trans_loop", shortened)),
                      sprintf("element 3 of argument %d is missing: the list has 2 elements", pos))
  }
  # A subject's inputs are converted before the pair is read.
  bad_first <- args
  bad_first[[5]][[1]] <- 1:3
  bad_first[[9]] <- cbind(1L)
  expect_call_error(do.call(qcall, c("trans_loop", bad_first)), "not a matrix")
  unnamed <- args
  unnamed[[1]][[2]] <- unname(unnamed[[1]][[2]])
  expect_call_error(do.call(qcall, c("trans_loop", unnamed)), "index out of bounds")
  # More observations than intervals plus one: too few interval matrices.
  long <- args
  long[[4]][[1]] <- c(long[[4]][[1]], 1L)
  long[[1]][[1]] <- lapply(long[[1]][[1]], function(x) if (is.matrix(x)) rbind(x, 0) else x)
  expect_call_error(do.call(qcall, c("trans_loop", long)),
                    "interval matrix 4 is missing: 3 matrices for 5 observations")
})
