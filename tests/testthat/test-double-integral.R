# The double-integral kernel, seen through the second-moment drivers: the
# time in one state squared is twice a single double integral, and every
# joint moment is a sum of them.

test_that("the time in a state squared is twice the Van Loan double integral", {
  # A one-way cycle has complex eigenvalues.
  cycle <- matrix(c(-1, 0, 2, 1, -1.5, 0, 0, 1.5, -2), 3, 3)
  cases <- list(list(q = random_rate_matrix(2, 11), t = 0.4), list(q = random_rate_matrix(3, 12), t = 1.3),
                list(q = random_rate_matrix(4, 13), t = 2.5), list(q = cycle, t = 1.1))
  for (cs in cases) {
    q <- cs$q
    cs$n <- nrow(q)
    rec <- make_record(q)
    for (s in seq_len(cs$n) - 1L) {
      got <- qcall("joint_dur_dur_times", cs$t, s, s, 0L, rec, NULL)[, , 1]
      ref <- 2 * van_loan3(q, occupancy(q, s), occupancy(q, s), cs$t)
      expect_lt(rel_err(got, ref), 1e-12)
    }
  }
})

test_that("each element of the cube matches Van Loan on a diagonal generator", {
  # With U = V = I and every rate 1, entry (a, c) of the moment of the jumps
  # a to b and b to c is the single element K(a, b, c) when a != c or b != a;
  # Van Loan on diag(lambda) gives it independently. The eigenvalues repeat
  # exactly, differ in their last bits, and are tiny with opposite signs.
  lambda <- c(-0.3, -1.7, -1.7, -1.7 * (1 + 2 * .Machine$double.eps), 1e-17, -1e-17)
  n <- length(lambda)
  rec <- record_of(matrix(1, n, n), lambda, diag(n))
  for (t in c(0.8, 2.5)) {
    for (a in 1:n) for (b in 1:n) for (c in 1:n) {
      if (a == b && b == c) next
      got <- qcall("joint_trans_trans_times", t, a - 1L, b - 1L, b - 1L, c - 1L, 0L, rec, NULL)[a, c, 1]
      ref <- van_loan3(diag(lambda), unit_matrix(n, a, b), unit_matrix(n, b, c), t)[a, c]
      expect_lt(abs(got - ref) / abs(ref), 1e-12, label = paste("K", a, b, c, "t", t))
    }
  }
})

test_that("one and two states match closed forms", {
  # One state: K = t^2 / 2 exp(lambda t), so E[R^2 1{X_t = 0}] = t^2 exp(lambda t).
  for (lambda in c(0, -2, 1e-17)) {
    rec <- record_of(matrix(lambda, 1, 1), lambda, diag(1))
    for (t in c(0, 0.5, 3)) {
      got <- qcall("joint_dur_dur_times", t, 0L, 0L, 0L, rec, NULL)
      expect_equal(dim(got), c(1L, 1L, 1L))
      expect_equal(got[1, 1, 1], t^2 * exp(lambda * t), tolerance = 1e-14)
    }
  }
  # Two states, the second absorbing: at most one jump, at an exponential
  # time u with rate a, so every moment is a single integral over u. A tiny
  # a puts both eigenvalues within rounding of 0; the moments are then tiny
  # differences of terms of order t^2, so errors are measured absolutely.
  t <- 1.7
  for (a in c(1.3, 1e-9)) {
    q <- matrix(c(-a, 0, a, 0), 2, 2)
    rec <- make_record(q)
    jump_at <- function(g) integrate(function(u) a * exp(-a * u) * g(u), 0, t, rel.tol = 1e-12)$value
    cases <- list(
      list(kind = "dur_dur", states = c(0, 0), ref = rbind(c(t^2 * exp(-a * t), jump_at(function(u) u^2)), 0)),
      list(kind = "dur_dur", states = c(1, 1), ref = rbind(c(0, jump_at(function(u) (t - u)^2)), c(0, t^2))),
      list(kind = "dur_dur", states = c(0, 1), ref = rbind(c(0, jump_at(function(u) u * (t - u))), 0)),
      list(kind = "dur_trans", states = c(0, 0, 1), ref = rbind(c(0, jump_at(function(u) u)), 0)),
      list(kind = "dur_trans", states = c(1, 0, 1), ref = rbind(c(0, jump_at(function(u) t - u)), 0)),
      list(kind = "trans_trans", states = c(0, 1, 0, 1), ref = rbind(c(0, 1 - exp(-a * t)), 0)))
    for (cs in cases) {
      got <- second_moment_call(cs$kind, t, cs$states, rec)[, , 1]
      expect_lt(max(abs(got - cs$ref)), 1e-12, label = paste(cs$kind, a, toString(cs$states)))
    }
  }
})

test_that("repeated and nearly repeated eigenvalues give accurate moments", {
  # Equal-rate generators come back from the eigen solver with repeated
  # eigenvalues a few bits apart; the other records hold eigenvalues that
  # differ only in their last bits, or are tiny with opposite signs.
  nudge <- function(v, k) v * (1 + k * .Machine$double.eps)
  absorbing <- matrix(c(0, 0, 1, 0, 0, 1, 0, 0, -2), 3, 3)
  absorbing_vectors <- cbind(c(0, 0, 1), c(2, 0, 1), c(0, 2, 1))
  eq4 <- equal_rate_matrix(4, 0.6)
  ev4 <- eigen(eq4)
  records <- list(
    list(q = equal_rate_matrix(3, 0.7), rec = make_record(equal_rate_matrix(3, 0.7))),
    list(q = equal_rate_matrix(4, 0.7), rec = make_record(equal_rate_matrix(4, 0.7))),
    list(q = equal_rate_matrix(5, 0.7), rec = make_record(equal_rate_matrix(5, 0.7))),
    list(q = equal_rate_matrix(6, 0.7), rec = make_record(equal_rate_matrix(6, 0.7))),
    list(q = eq4, rec = record_of(eq4, nudge(ev4$values, c(0, 1, -2, 3)), ev4$vectors)),
    list(q = absorbing, rec = record_of(absorbing, c(-2, 1e-17, -1e-17), absorbing_vectors)),
    list(q = absorbing, rec = record_of(absorbing, c(-2, 0, 0), absorbing_vectors)))
  t <- 1.5
  for (r in records) {
    n <- nrow(r$q)
    choices <- list(dur_dur = rbind(c(0, 1), c(2, 2)), dur_trans = rbind(c(0, 1, 2), c(1, 2, 1)),
                    trans_trans = rbind(c(0, 1, 0, 1), c(2, 0, 1, 2), c(0, 2, 1, 2)))
    for (kind in names(choices)) {
      for (k in seq_len(nrow(choices[[kind]]))) {
        st <- choices[[kind]][k, ]
        got <- second_moment_call(kind, t, st, r$rec)[, , 1]
        ref <- second_moment_ref(kind, r$q, st, t)
        expect_lt(rel_err(got, ref), 1e-8, label = paste(kind, n, toString(st)))
        # The exact-entry forms, through the first moments and P(t) as well.
        for (c in 0:2) {
          got <- second_moment_call(kind, t, st, r$rec, exact_state = c, exact_index = 2L)[, , 1]
          ref <- second_moment_exact_ref(kind, r$q, st, c, t)
          expect_lt(max(abs(got - ref)), 1e-8 * max(abs(ref), 1e-300), label = paste(kind, n, toString(st), c))
        }
      }
    }
  }
})

test_that("t = 0 gives zeros, and replicate does not change the integrals", {
  q <- random_rate_matrix(3, 5)
  expect_identical(qcall("joint_dur_dur_times", 0, 0L, 1L, 0L, make_record(q), NULL), array(0, c(3, 3, 1)))
  expect_identical(qcall("joint_dur_dur_times", c(0.3, 1), 2L, 1L, 0L, make_record(q, TRUE), NULL),
                   qcall("joint_dur_dur_times", c(0.3, 1), 2L, 1L, 0L, make_record(q, FALSE), NULL))
})

test_that("a four-element record with real eigenvalues is accepted", {
  q <- random_rate_matrix(3, 8)
  rec <- qcall("eigen_decomp_list_old", list(q))[[1]]
  got <- qcall("joint_dur_dur_times", 0.9, 1L, 2L, 0L, rec, NULL)[, , 1]
  expect_lt(rel_err(got, ref_dur_dur(q, 2, 1, 0.9)), 1e-12)
})

test_that("a broken record fails where the kernel reads it", {
  q <- random_rate_matrix(2, 3)
  rec <- make_record(q)
  bad <- function(...) modifyList(rec, list(...))
  no <- function(key) rec[setdiff(names(rec), key)]
  cases <- list(
    list(rec = no("values"), msg = "index out of bounds"),
    list(rec = no("vectors"), msg = "index out of bounds"),
    list(rec = no("invvectors"), msg = "index out of bounds"),
    list(rec = bad(values = list(1, 2)), msg = "not compatible with CPLXSXP"),
    list(rec = bad(vectors = c(1, 0, 0, 1)), msg = "not a matrix"),
    list(rec = bad(invvectors = matrix("a", 2, 2)), msg = "not compatible with CPLXSXP"),
    # Eigenvectors of another size than the eigenvalues.
    list(rec = bad(vectors = diag(1) + 0i), msg = "Mat::operator(): out of bounds"),
    list(rec = bad(invvectors = matrix(1 + 0i, 1, 2)), msg = "Mat::operator(): out of bounds"))
  for (cs in cases) {
    expect_call_error(qcall("joint_dur_dur_times", 1, 0L, 1L, 0L, cs$rec, NULL), cs$msg)
  }
  # Empty eigenvalues test no state: the moment is 0 x 0, which does not
  # fit a slice of the 2 x 2 "rate".
  expect_call_error(qcall("joint_dur_dur_times", 1, 5L, 7L, 0L, bad(values = complex(0)), NULL),
                    "Mat::init(): size is fixed and hence cannot be changed")
})
