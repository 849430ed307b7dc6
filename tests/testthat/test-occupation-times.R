# Occupation times: per-interval moment matrices against Van Loan, the
# exact-entry slices against their closed forms, expected durations against
# enumeration and against the observed span.

call_dur_times <- function(state, lengths, rec, n, exact = NULL, a = 1L)
  qcall("dur_times", state, list(lengths), list(rec), n, list(exact), a)

test_that("dur_times slices are Van Loan integrals and the exact slice takes its closed form", {
  mod <- absorbing_model()
  for (q in list(random_rate_matrix(3, 8), mod$q)) {
    rec <- make_record(q)
    lengths <- c(0.6, 1.7, 0.2)
    for (s in 1:3) {
      plain <- call_dur_times(s, lengths, rec, 3L)
      expect_identical(dim(plain), c(3L, 3L, 3L))
      vl <- lapply(lengths, function(t) van_loan(q, unit_matrix(3, s, s), t))
      for (k in 1:3) expect_lt(rel_err(plain[, , k], vl[[k]]), 1e-9)
      for (a in 1:3) for (e in 2:4) {
        got <- call_dur_times(s, lengths, rec, 3L, exact = e, a = a)
        ref <- if (a == s) matrix(0, 3, 3) else vl[[e - 1]] %*% exact_entry_rates_r(q, a)
        info <- sprintf("state %d exact %d at %d", s, a, e)
        if (a == s) expect_identical(got[, , e - 1], ref, info = info)
        else expect_lt(rel_err(got[, , e - 1], ref), 1e-9, label = info)
        expect_identical(got[, , -(e - 1)], plain[, , -(e - 1)], info = info)
      }
    }
  }
})

test_that("dur_times edge cases and failures", {
  q <- random_rate_matrix(3, 9)
  rec <- make_record(q)
  expect_identical(dim(call_dur_times(1L, numeric(0), rec, 3L)), c(0L, 0L, 0L))
  expect_identical(dim(call_dur_times(1L, 1, rec, 3L, a = "not a state")), c(3L, 3L, 1L))
  expect_identical(dim(qcall("dur_times", 1L, list(1, "x"), list(rec, 1), 3L, list(NULL, 5), 1L)),
                   c(3L, 3L, 1L))
  slice_oob <- "Cube::slice(): index out of bounds"
  cases <- list(
    list(args = list(1L, list(c(1, 2)), list(rec), 3L, list(1L), 2L), message = slice_oob),
    list(args = list(1L, list(c(1, 2)), list(rec), 3L, list(0L), 1L), message = slice_oob),
    list(args = list(1L, list(c(1, 2)), list(rec), 3L, list(4L), 2L), message = slice_oob),
    list(args = list(1L, list(c(1, 2)), list(rec), 3L, list(NA_integer_), 2L), message = slice_oob),
    list(args = list(1L, list(numeric(0)), list(rec), 3L, list(2L), 1L), message = slice_oob),
    list(args = list(1L, list(numeric(0)), list(rec), 3L, list(2L), 5L), message = "Mat::col(): out of bounds"),
    list(args = list(1L, list(c(1, 2)), list(rec), 3L, list(9L), 0L), message = "Mat::col(): out of bounds"),
    list(args = list(1L, list(1), list(rec), 0L, list(NULL), 1L), message = slice_oob),
    list(args = list(1L, list(1), list(rec), 2L, list(NULL), 1L), message = "Mat::init(): size is fixed and hence cannot be changed"),
    list(args = list(1L, list(1), list(rec), 70000L, list(NULL), 1L), message = "Cube::init(): requested size is too large"),
    list(args = list(4L, list(1), list(rec), 3L, list(NULL), 1L), message = "Mat::operator(): out of bounds"),
    list(args = list(NA, list(1), list(rec), 3L, list(NULL), 1L), message = "Mat::operator(): out of bounds"),
    list(args = list(0L, list(numeric(0)), list(rec), 3L, list(NULL), 1L), message = NA),
    list(args = list(1L, list(1), list(rec), 3L, list(2L), "a"), message = "not compatible with INTSXP"),
    list(args = list(1L, list("a"), list(rec[c("values", "vectors")]), 3L, list(NULL), 1L), message = "index out of bounds"),
    list(args = list(1L, list("a"), list(rec), 3L, list(NULL), 1L), message = "not compatible with REALSXP"),
    list(args = list("b", list("a"), list(rec), 3L, list(NULL), 1L), message = "not compatible with INTSXP"),
    list(args = list("b", list("a"), list(rec), 3:4, list(NULL), 1L), message = "expecting a single value"),
    list(args = list(1L, NULL, list(rec), 3L, list(NULL), 1L), message = "element 1 of argument 2 is missing: the list has 0 elements"),
    list(args = list(1L, list(1), list(), 3L, list(NULL), 1L), message = "element 1 of argument 3 is missing: the list has 0 elements"),
    list(args = list(1L, list(1), list(rec), 3L, list(), 1L), message = "element 1 of argument 5 is missing: the list has 0 elements")
  )
  for (case in cases) {
    if (is.na(case$message)) {
      expect_identical(dim(do.call(qcall, c("dur_times", case$args))), c(0L, 0L, 0L))
    } else {
      expect_call_error(do.call(qcall, c("dur_times", case$args)), case$message)
    }
  }
})

# Subjects of the absorbing model: plain, entering the absorbing state 3
# exactly at an observation (its symbol 3 comes only from state 3), and
# observed once.
duration_cohort <- function() {
  absorbing_cohort(list(
    list(lengths = c(0.5, 1.2, 0.8), codes = c(1L, 2L, 2L, 1L), exact = NULL),
    list(lengths = c(0.7, 1.5, 0.4), codes = c(2L, 1L, 3L, 3L), exact = 3L),
    list(lengths = c(0.9, 0.3), codes = c(1L, 1L, 3L), exact = 3L),
    list(lengths = numeric(0), codes = 2L, exact = NULL)
  ))
}

dur_loop_args <- function(cohort, n = 3L, a = 3L) {
  ss <- cohort$subjects
  list(lapply(ss, `[[`, "fb"), lapply(ss, `[[`, "lengths"), rep(list(cohort$rec), length(ss)),
       lapply(ss, `[[`, "codes"), rep(list(cohort$emission), length(ss)),
       lapply(ss, function(s) s$exact), n, a)
}

test_that("dur_loop expected durations agree with enumeration and add up to the span", {
  cohort <- duration_cohort()
  q <- cohort$q
  got <- do.call(qcall, c("dur_loop", dur_loop_args(cohort)))
  expect_identical(dim(got), c(3L, 4L))
  for (k in 1:3) {
    s <- cohort$subjects[[k]]
    for (state in 1:3) {
      moments <- lapply(s$lengths, function(t) van_loan(q, unit_matrix(3, state, state), t))
      if (!is.null(s$exact)) {
        e <- s$exact
        moments[[e - 1]] <- if (state == 3) matrix(0, 3, 3) else moments[[e - 1]] %*% exact_entry_rates_r(q, 3)
      }
      ref <- brute_expectation(s$p, moments, cohort$emission, s$codes, cohort$init)
      expect_lt(abs(got[state, k] - ref) / sum(s$lengths), 1e-9, label = sprintf("subject %d state %d", k, state))
    }
    expect_lt(abs(sum(got[, k]) - sum(s$lengths)) / sum(s$lengths), 1e-9)
  }
  expect_identical(got[, 4], c(0, 0, 0))
  # Nothing is spent in the absorbing state before its exactly timed entry.
  expect_lt(abs(got[3, 3]), 1e-12)
})

test_that("dur_loop edge cases and failures", {
  cohort <- duration_cohort()
  args <- dur_loop_args(cohort)
  run <- function(a) do.call(qcall, c("dur_loop", a))
  zero_states <- args
  zero_states[[7]] <- 0L
  expect_identical(dim(run(zero_states)), c(0L, 4L))
  expect_identical(dim(qcall("dur_loop", NULL, NULL, NULL, NULL, NULL, NULL, 3L, 1L)), c(3L, 0L))
  two <- args
  two[[7]] <- 2L
  expect_identical(run(two), run(args)[1:2, ])

  with <- function(pos, k, value) { a <- args; a[[pos]][k] <- list(value); a }
  cases <- list(
    list(args = with(6, 2, 1L), message = "exact index 1 of subject 2 is outside 2 .. 4"),
    list(args = with(6, 2, 5L), message = "exact index 5 of subject 2 is outside 2 .. 4"),
    list(args = with(6, 4, 2L), message = "exact index 2 of subject 4: the subject has no interval"),
    list(args = with(6, 2, NA_integer_), message = "exact index NA of subject 2 is outside 2 .. 4"),
    list(args = replace(args, 8, list(0L)), message = "Mat::col(): out of bounds"),
    list(args = replace(args, 8, list("a")), message = "not compatible with INTSXP"),
    list(args = replace(args, 7, list(4L)), message = "Mat::operator(): out of bounds"),
    list(args = with(4, 1, c(1L, 2L, 2L, 9L)), message = "Mat::operator(): out of bounds"),
    list(args = with(1, 1, unname(args[[1]][[1]])), message = "index out of bounds"),
    list(args = with(3, 1, args[[3]][[1]][c("values", "vectors", "invvectors")]), message = "index out of bounds"),
    list(args = with(2, 1, "x"), message = "not compatible with REALSXP"),
    list(args = with(5, 1, 1:3), message = "not a matrix")
  )
  for (case in cases) expect_call_error(run(case$args), case$message)
  for (pos in c(1, 2, 4, 5, 6)) {
    shortened <- args
    shortened[[pos]] <- shortened[[pos]][1:3]
    expect_call_error(run(shortened), sprintf("element 4 of argument %d is missing: the list has 3 elements", pos))
  }
})

test_that("records that ask for uniformization give the same moments and exact forms", {
  q <- random_rate_matrix(3, 10)
  lengths <- c(0.4, 1.9)
  spectral <- make_record(q)
  uniform <- make_record(q, TRUE)
  for (exact in list(NULL, 3L)) {
    for (a in 1:3) {
      expect_lt(rel_err(call_dur_times(2L, lengths, uniform, 3L, exact, a),
                        call_dur_times(2L, lengths, spectral, 3L, exact, a)), 1e-6)
      expect_lt(rel_err(qcall("trans_times", 1L, 3L, list(lengths), list(uniform), 3L, list(exact), a),
                        qcall("trans_times", 1L, 3L, list(lengths), list(spectral), 3L, list(exact), a)), 1e-6)
    }
  }
})
