# The second moments come from one contraction per slice when the record
# needs no coercion, and entry by entry through the double-integral kernel
# otherwise. Both must give the same slices (to rounding), the same
# failures and the same warnings.

nudge <- function(v, k) v * (1 + k * .Machine$double.eps)
eq4 <- equal_rate_matrix(4, 1)
ev4 <- eigen(eq4)
absorbing <- matrix(c(0, 0, 1, 0, 0, 1, 0, 0, -2), 3, 3)
absorbing_vectors <- cbind(c(0, 0, 1), c(2, 0, 1), c(0, 2, 1))
birth_death <- birth_death_matrix(5, c(1, 0.4, 2, 0.8), c(0.6, 1.5, 0.3, 1.1))
# A one-way cycle with integer rates: complex eigenvalues -3 +- 1.41i.
cycle <- matrix(c(-2, 0, 1, 2, -3, 0, 0, 3, -1), 3, 3)
all_kinds <- c("dur_dur", "dur_trans", "trans_trans")

# `plain` stores the record so that it needs coercion.
path_cases <- list(
  list(name = "equal rates", q = eq4, rec = record_of(eq4, ev4$values, ev4$vectors), plain = with_real_vectors),
  list(name = "equal rates, LAPACK", q = eq4, rec = make_record(eq4), plain = with_integer_rate),
  list(name = "near-equal", q = eq4, rec = record_of(eq4, nudge(ev4$values, c(0, 1, -2, 3)), ev4$vectors),
       plain = with_real_vectors),
  # Small integer eigenvectors: both paths may round alike.
  list(name = "absorbing", q = absorbing, rec = record_of(absorbing, c(-2, 0, 0), absorbing_vectors),
       plain = with_real_vectors, may_round_alike = TRUE),
  list(name = "absorbing, tiny", q = absorbing, rec = record_of(absorbing, c(-2, 1e-17, -1e-17), absorbing_vectors),
       plain = with_real_vectors, may_round_alike = TRUE),
  list(name = "birth-death", q = birth_death, rec = make_record(birth_death), plain = with_real_vectors),
  list(name = "complex", q = cycle, rec = make_record(cycle), plain = with_integer_rate))

# Some of every kind's state choices, the same jump counted twice included.
some_state_choices <- function(n) {
  lapply(all_state_choices(n), function(m) {
    rows <- m[seq(1, nrow(m), by = max(1, nrow(m) %/% 10)), , drop = FALSE]
    if (ncol(m) == 4) rows <- rbind(rows, c(0, 1, 0, 1), c(n - 1, 0, n - 1, 0))
    rows
  })
}

test_that("slices agree through both paths and with Van Loan", {
  # Slice 2 ends at the exact entry; the last interval has length 0. (Over
  # much shorter intervals the moments of distant states are tiny
  # differences of far larger terms, and no slice-relative bound holds.)
  times <- c(1.2, 1.9, 0)
  for (cs in path_cases) {
    n <- nrow(cs$q)
    choices <- some_state_choices(n)
    plain_rec <- cs$plain(cs$rec)
    differs <- FALSE
    for (kind in all_kinds) {
      for (k in seq_len(nrow(choices[[kind]]))) {
        st <- choices[[kind]][k, ]
        c <- k %% n
        label <- paste(cs$name, kind, toString(st), "into", c)
        fast <- second_moment_call(kind, times, st, cs$rec, exact_state = c, exact_index = 3L)
        plain <- second_moment_call(kind, times, st, plain_rec, exact_state = c, exact_index = 3L)
        differs <- differs || !identical(fast, plain)
        for (i in seq_along(times)) {
          expect_lte(max(abs(fast[, , i] - plain[, , i])), 1e-12 * max(abs(plain[, , i])), label = paste(label, i))
        }
        for (i in c(1, 3)) {
          expect_lt(rel_err(fast[, , i], second_moment_ref(kind, cs$q, st, times[i])), 1e-8, label = label)
        }
        ref <- second_moment_exact_ref(kind, cs$q, st, c, times[2])
        expect_lte(max(abs(fast[, , 2] - ref)), 1e-8 * max(abs(ref)), label = label)
      }
    }
    # The coerced record did go entry by entry: its rounding differs.
    if (is.null(cs$may_round_alike)) expect_true(differs, label = cs$name)
  }
})

test_that("records at the edge of the checks give the right moments", {
  # One state; every state at the last index; a record whose elements come
  # in another order and with "values" as a plain vector.
  q1 <- matrix(-0.5, 1, 1)
  one <- record_of(q1, -0.5, diag(1))
  for (kind in all_kinds) {
    got <- second_moment_call(kind, c(0.5, 2), c(0, 0, 0, 0), one)
    expect_equal(dim(got), c(1L, 1L, 2L))
    for (i in 1:2) {
      ref <- as.numeric(second_moment_ref(kind, q1, c(0, 0, 0, 0), c(0.5, 2)[i]))
      expect_lte(abs(got[1, 1, i] - ref), 1e-13 * max(abs(ref), 1), label = kind)
    }
  }
  rec <- make_record(birth_death)
  shuffled <- rec[rev(names(rec))]
  shuffled$values <- as.vector(rec$values)
  for (kind in all_kinds) {
    st <- c(4, 4, 4, 4)
    expect_identical(second_moment_call(kind, 1.1, st, shuffled), second_moment_call(kind, 1.1, st, rec))
    expect_lt(rel_err(second_moment_call(kind, 1.1, st, rec)[, , 1], second_moment_ref(kind, birth_death, st, 1.1)), 1e-10)
  }
})

test_that("records whose products could overflow go entry by entry", {
  # A cube near the largest double (exp(660)), or factors so large that
  # rounding could decide between finite and infinite: the contraction is
  # not used, so the result is bitwise that of the coerced record.
  rec <- make_record(birth_death)
  cases <- list(list(rec = modifyList(rec, list(values = rec$values + 300)), t = 2.2),
                list(rec = modifyList(rec, list(vectors = rec$vectors * 1e95)), t = 1),
                list(rec = modifyList(rec, list(rate = birth_death * 1e100)), t = 1))
  for (cs in cases) {
    for (kind in all_kinds) {
      st <- c(0, 1, 0, 1)
      got <- second_moment_call(kind, cs$t, st, cs$rec, exact_state = 2L, exact_index = 2L)
      expect_identical(got, second_moment_call(kind, cs$t, st, with_real_vectors(cs$rec), exact_state = 2L,
                                               exact_index = 2L), label = paste(kind, cs$t))
    }
  }
})

test_that("failures meet a call in the same order through both paths", {
  rec <- make_record(birth_death)
  no_replicate <- rec[setdiff(names(rec), "replicate")]
  word_replicate <- modifyList(rec, list(replicate = "yes"))
  # Slice 1 is plain, slice 2 exact: a failure of the exact form comes
  # after the first slice has been computed.
  cases <- list(
    # Counting one jump twice adds its first moment, which reads "replicate".
    list(kind = "trans_trans", st = c(1, 2, 1, 2), rec = no_replicate, c = 0L, msg = "index out of bounds"),
    list(kind = "trans_trans", st = c(1, 2, 1, 2), rec = word_replicate, c = 0L, msg = "not compatible with LGLSXP"),
    # The exact entry is the counted jump: first moments of the other statistic.
    list(kind = "dur_trans", st = c(0, 1, 2), rec = no_replicate, c = 2L, msg = "index out of bounds"),
    list(kind = "trans_trans", st = c(0, 1, 3, 2), rec = no_replicate, c = 1L, msg = "index out of bounds"),
    list(kind = "trans_trans", st = c(3, 2, 0, 1), rec = word_replicate, c = 1L, msg = "not compatible with LGLSXP"),
    # Exact states out of range, where each form tests them.
    list(kind = "dur_dur", st = c(0, 1), rec = rec, c = 5L, msg = "Mat::col(): out of bounds"),
    list(kind = "dur_trans", st = c(0, 1, 2), rec = rec, c = -1L, msg = "Mat::col(): out of bounds"),
    list(kind = "trans_trans", st = c(0, 1, 2, 3), rec = rec, c = NA_integer_, msg = "Mat::col(): out of bounds"))
  for (cs in cases) {
    for (r in list(cs$rec, with_real_vectors(cs$rec))) {
      expect_call_error(second_moment_call(cs$kind, c(0.5, 1.5), cs$st, r, exact_state = cs$c, exact_index = 3L),
                        cs$msg)
    }
  }
})

test_that("a coercion warning of the exact-entry arguments repeats on every slice", {
  rec <- make_record(birth_death)
  count_warnings <- function(expr) {
    n <- 0
    withCallingHandlers(expr, warning = function(w) {
      n <<- n + 1
      invokeRestart("muffleWarning")
    })
    n
  }
  for (kind in all_kinds) {
    for (r in list(rec, with_real_vectors(rec))) {
      # 2^31 is beyond the integer range: NA, and R warns each time.
      expect_identical(count_warnings(second_moment_call(kind, c(0.3, 0.6, 0.9), c(0, 1, 2, 3), r, 1L, 2^31)), 3)
    }
  }
})

test_that("a long second-moment call stops at an interrupt", {
  # Each call would take tens of seconds; the arrays stay below 100 MB.
  chain <- function(n) c(
    sprintf("n <- %dL", n),
    "q <- matrix(0, n, n); for (i in 1:(n - 1)) { q[i, i + 1] <- 1; q[i + 1, i] <- 0.5 }; diag(q) <- -rowSums(q)",
    "rec <- qcall('eigen_decomp_list', list(q))[[1]]")
  got <- interrupt_child(
    c(chain(12), "entrywise <- rec; entrywise$vectors <- Re(rec$vectors)", chain(48)),
    list(entrywise = "qcall('joint_dur_dur_times', rep(1, 1000), 1L, 2L, 0L, entrywise, NULL)",
         contracted = "qcall('joint_dur_dur_times', rep(1, 4000), 1L, 2L, 0L, rec, NULL)"),
    after = 0.5, limit = 10)
  expect_identical(got, c("entrywise interrupted", "contracted interrupted", "still alive"))
})
