# Exact-entry forms of the joint second moments, and which slice takes them.

test_that("every exact-entry case matches its Van Loan construction", {
  q <- random_rate_matrix(3, 31)
  rec <- make_record(q)
  t <- 0.9
  choices <- all_state_choices(3)
  for (kind in names(choices)) {
    for (k in seq_len(nrow(choices[[kind]]))) {
      st <- choices[[kind]][k, ]
      for (c in 0:2) {
        got <- second_moment_call(kind, t, st, rec, exact_state = c, exact_index = 2L)[, , 1]
        ref <- second_moment_exact_ref(kind, q, st, c, t)
        label <- paste(kind, toString(st), "into", c)
        expect_lt(max(abs(got - ref)), 1e-11 * max(1, abs(ref)), label = label)
        # Only the final jump's column can be non-zero.
        expect_true(all(got[, -(c + 1)] == 0), label = label)
      }
    }
  }
})

test_that("exact entry into a counted state gives the closed forms of two states", {
  # State 1 absorbing, entered from 0 at rate a: the entry at exactly t is
  # the jump itself, so column 1 holds P_00(t) a for the same jump twice and
  # the time in 0 times a for the jump and the time in 0.
  a <- 0.8
  t <- 1.4
  q <- matrix(c(-a, 0, a, 0), 2, 2)
  rec <- make_record(q)
  cases <- list(
    list(kind = "trans_trans", st = c(0, 1, 0, 1), ref = rbind(c(0, exp(-a * t) * a), 0)),
    list(kind = "dur_trans", st = c(0, 0, 1), ref = rbind(c(0, t * exp(-a * t) * a), 0)),
    list(kind = "dur_dur", st = c(0, 0), ref = rbind(c(0, t^2 * exp(-a * t) * a), 0)),
    # Time in the entered state is zero.
    list(kind = "dur_dur", st = c(0, 1), ref = matrix(0, 2, 2)))
  for (cs in cases) {
    got <- second_moment_call(cs$kind, t, cs$st, rec, exact_state = 1L, exact_index = 2L)[, , 1]
    expect_lt(max(abs(got - cs$ref)), 1e-13, label = cs$kind)
  }
})

test_that("only the slice ending at exact_index takes the exact form", {
  q <- random_rate_matrix(3, 32)
  rec <- make_record(q)
  times <- c(0.4, 1.1, 2.3)
  # Entry into state 1, which none of the statistics counts: M Z_1 for all.
  st <- c(0, 2, 2, 0)
  for (kind in c("dur_dur", "dur_trans", "trans_trans")) {
    plain <- second_moment_call(kind, times, st, rec)
    # 2^31 is out of the integer range: NA, with R's coercion warning.
    for (index in list(1L, 5L, NA_integer_, -3L, 2^31)) {
      expect_identical(suppressWarnings(second_moment_call(kind, times, st, rec, 1L, index)), plain)
    }
    for (index in 2:4) {
      got <- second_moment_call(kind, times, st, rec, 1L, index)
      expect_identical(got[, , -(index - 1)], plain[, , -(index - 1)])
      exact <- second_moment_call(kind, times[index - 1], st, rec, 1L, 2L)[, , 1]
      expect_identical(got[, , index - 1], exact)
      expect_false(isTRUE(all.equal(exact, plain[, , index - 1])))
    }
    # exact_index is read as an integer: 3.7 is 3.
    expect_identical(second_moment_call(kind, times, st, rec, 1L, 3.7), second_moment_call(kind, times, st, rec, 1L, 3L))
  }
})

test_that("exact_state and exact_index are converted on every slice", {
  rec <- make_record(random_rate_matrix(2, 33))
  for (kind in c("dur_dur", "dur_trans", "trans_trans")) {
    st <- c(0, 1, 1, 0)
    expect_call_error(second_moment_call(kind, c(1, 2), st, rec, exact_state = "a", exact_index = 9L),
                      "not compatible with INTSXP")
    expect_call_error(second_moment_call(kind, c(1, 2), st, rec, exact_state = 1:2, exact_index = "b"),
                      "expecting a single value")
    expect_call_error(second_moment_call(kind, c(1, 2), st, rec, exact_state = 0L, exact_index = c(2L, 3L)),
                      "expecting a single value")
    # With NULL neither is looked at.
    expect_silent(second_moment_call(kind, c(1, 2), st, rec, exact_state = "a", exact_index = NULL))
  }
})

test_that("exact states out of range fail where each form tests them", {
  rec <- make_record(random_rate_matrix(3, 34))
  for (c in c(3L, -1L, NA_integer_)) {
    for (kind in c("dur_dur", "dur_trans", "trans_trans")) {
      expect_call_error(second_moment_call(kind, 1, c(0, 1, 2, 1), rec, exact_state = c, exact_index = 2L),
                        "Mat::col(): out of bounds")
    }
  }
  # A zero form still computes the moment, and meets its failures.
  expect_identical(second_moment_call("dur_dur", 1, c(1, 1), rec, 1L, 2L), array(0, c(3, 3, 1)))
  expect_call_error(second_moment_call("dur_dur", 1, c(1, 3), rec, 1L, 2L), "Mat::operator(): out of bounds")
  expect_call_error(second_moment_call("trans_trans", 1, c(1, 0, 3, 0), rec, 1L, 2L), "Mat::operator(): out of bounds")
  expect_call_error(second_moment_call("dur_trans", 1, c(1, 0, 3), rec, 1L, 2L), "Mat::operator(): out of bounds")
})

test_that("a record whose eigenvalues disagree with its rate matrix fails at the product", {
  # Eigenvalues and eigenvectors of 2 states with a 3 x 3 "rate": the moment is 2 x 2.
  q2 <- random_rate_matrix(2, 35)
  r2 <- make_record(q2)
  rec <- modifyList(r2, list(rate = random_rate_matrix(3, 36)))
  expect_call_error(second_moment_call("dur_dur", 1, c(0, 1), rec, 2L, 2L),
                    "multiplication: incompatible matrix dimensions: 2x2 and 3x3")
  expect_call_error(second_moment_call("dur_trans", 1, c(0, 1, 0), rec, 2L, 2L),
                    "multiplication: incompatible matrix dimensions: 2x2 and 3x3")
  expect_call_error(second_moment_call("trans_trans", 1, c(0, 1, 1, 0), rec, 2L, 2L),
                    "matrix multiplication: incompatible matrix dimensions: 2x2 and 3x3")
  # With more eigenvalues than rows of "rate", the time in the entered state
  # is zero before the entered state is tested, unlike the jump form.
  r3 <- modifyList(make_record(random_rate_matrix(3, 37)), list(rate = q2))
  expect_identical(second_moment_call("dur_dur", 1, c(2, 0), r3, 2L, 2L), array(0, c(2, 2, 1)))
  expect_call_error(second_moment_call("dur_trans", 1, c(2, 0, 1), r3, 2L, 2L), "Mat::col(): out of bounds")
  # A plain slice of the wrong size fails when it is stored.
  expect_call_error(second_moment_call("dur_dur", 1, c(0, 1), rec),
                    "Mat::init(): size is fixed and hence cannot be changed")
})
