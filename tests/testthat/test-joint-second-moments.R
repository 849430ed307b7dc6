# Joint second moments of two path statistics over plain intervals (no
# exact entry): every slice is the moment matrix of its interval length.

test_that("every pair of statistics matches the Van Loan construction", {
  q <- random_rate_matrix(3, 21)
  rec <- make_record(q)
  times <- c(0.35, 1.8)
  choices <- all_state_choices(3)
  for (kind in names(choices)) {
    for (k in seq_len(nrow(choices[[kind]]))) {
      st <- choices[[kind]][k, ]
      got <- second_moment_call(kind, times, st, rec)
      expect_equal(dim(got), c(3L, 3L, 2L))
      for (i in seq_along(times)) {
        ref <- second_moment_ref(kind, q, st, times[i])
        expect_lt(rel_err(got[, , i], ref), 1e-11, label = paste(kind, toString(st), times[i]))
      }
    }
  }
})

test_that("swapping the two statistics gives an identical array", {
  q <- random_rate_matrix(4, 22)
  rec <- make_record(q)
  times <- c(0.6, 2)
  expect_identical(second_moment_call("dur_dur", times, c(1, 3), rec),
                   second_moment_call("dur_dur", times, c(3, 1), rec))
  for (st in list(c(0, 2, 3, 1), c(1, 2, 1, 3), c(2, 0, 3, 0), c(1, 3, 1, 3))) {
    expect_identical(second_moment_call("trans_trans", times, st, rec),
                     second_moment_call("trans_trans", times, st[c(3, 4, 1, 2)], rec))
  }
})

test_that("the first moment added for the same jump twice follows replicate", {
  q <- random_rate_matrix(3, 23)
  for (replicate in c(FALSE, TRUE, NA)) {
    got <- second_moment_call("trans_trans", 1.2, c(2, 0, 2, 0), make_record(q, replicate))[, , 1]
    expect_lt(rel_err(got, ref_trans_trans(q, 2, 0, 2, 0, 1.2)), 1e-6)
  }
})

test_that("t = 0 gives zero slices and no intervals an empty array", {
  rec <- make_record(random_rate_matrix(3, 24))
  for (kind in c("dur_dur", "dur_trans", "trans_trans")) {
    st <- c(0, 1, 2, 1)
    got <- second_moment_call(kind, c(0, 0), st, rec)
    expect_identical(got, array(0, c(3, 3, 2)))
    # Without intervals neither exact_state nor exact_index is read.
    expect_identical(second_moment_call(kind, numeric(0), st, rec), array(0, c(0, 0, 0)))
    expect_identical(second_moment_call(kind, integer(0), st, rec, exact_state = "x", exact_index = list()),
                     array(0, c(0, 0, 0)))
  }
})

test_that("states out of range fail at the first slice", {
  rec <- make_record(random_rate_matrix(3, 25))
  cases <- list(
    list(kind = "dur_dur", st = c(3, 0)), list(kind = "dur_dur", st = c(0, -1)),
    list(kind = "dur_trans", st = c(3, 0, 1)), list(kind = "dur_trans", st = c(0, 3, 1)),
    list(kind = "dur_trans", st = c(0, 1, -1)),
    list(kind = "trans_trans", st = c(0, 1, 3, 1)), list(kind = "trans_trans", st = c(0, 1, 2, 3)),
    # The same jump twice is tested before any entry, by its first moment.
    list(kind = "trans_trans", st = c(3, 1, 3, 1)), list(kind = "trans_trans", st = c(0, -1, 0, -1)),
    list(kind = "trans_trans", st = c(NA, 1, 0, 1)))
  for (cs in cases) {
    expect_call_error(second_moment_call(cs$kind, c(1, 2), cs$st, rec), "Mat::operator(): out of bounds")
  }
})

test_that("records without eigenvalues and rate matrices without states", {
  q <- random_rate_matrix(2, 26)
  rec <- make_record(q)
  no_values <- modifyList(rec, list(values = complex(0)))
  # Nothing is tested on 0 x 0 moments, but they do not fit the 2 x 2 slices.
  expect_call_error(second_moment_call("trans_trans", 1, c(5, 6, 7, 8), no_values),
                    "Mat::init(): size is fixed and hence cannot be changed")
  # The same jump twice builds its weight matrix from the eigenvalue count.
  expect_call_error(second_moment_call("trans_trans", 1, c(0, 1, 0, 1), no_values), "Mat::operator(): out of bounds")
  empty <- record_of(matrix(0, 0, 0), complex(0), diag(0), diag(0))
  expect_call_error(second_moment_call("dur_dur", 1, c(0, 0), empty), "Cube::slice(): index out of bounds")
  expect_identical(second_moment_call("dur_dur", numeric(0), c(0, 0), empty), array(0, c(0, 0, 0)))
})

test_that("a broken record fails on its first read", {
  rec <- make_record(random_rate_matrix(2, 27))
  no <- function(key) rec[setdiff(names(rec), key)]
  cases <- list(
    list(rec = no("rate"), kind = "dur_dur", msg = "index out of bounds"),
    list(rec = modifyList(rec, list(rate = c(1, 2, 3, 4))), kind = "dur_trans", msg = "not a matrix"),
    list(rec = modifyList(rec, list(rate = matrix("a", 2, 2))), kind = "trans_trans", msg = "not compatible with REALSXP"),
    list(rec = no("values"), kind = "dur_dur", msg = "index out of bounds"),
    list(rec = no("values"), kind = "trans_trans", msg = "index out of bounds"),
    list(rec = unname(rec), kind = "dur_trans", msg = "index out of bounds"))
  for (cs in cases) {
    expect_call_error(second_moment_call(cs$kind, 1, c(0, 1, 1, 0), cs$rec), cs$msg)
  }
})

test_that("arguments are converted in each driver's order", {
  rec <- make_record(random_rate_matrix(2, 28))
  no_rate <- rec[setdiff(names(rec), "rate")]
  missing_symbol <- new("externalptr")
  as_list_msg <- "could not convert using R function : as.list"
  cases <- list(
    list(fn = "joint_trans_dur_times", args = list(1, "a", 1:2, 0L, 0L, rec, NULL), msg = "not compatible with INTSXP"),
    list(fn = "joint_trans_dur_times", args = list(1, 0L, 1:2, "a", 0L, rec, NULL), msg = "expecting a single value"),
    list(fn = "joint_trans_dur_times", args = list(1, 0L, 0L, NULL, 0L, missing_symbol, NULL), msg = "expecting a single value"),
    list(fn = "joint_trans_dur_times", args = list("a", 0L, 0L, 1L, "x", missing_symbol, NULL), msg = as_list_msg),
    list(fn = "joint_trans_dur_times", args = list("a", 0L, 0L, 1L, "x", no_rate, NULL), msg = "not compatible with REALSXP"),
    list(fn = "joint_trans_dur_times", args = list(1, 0L, 0L, 1L, "x", no_rate, "y"), msg = "index out of bounds"),
    list(fn = "joint_dur_dur_times", args = list(1, "a", 1:2, 0L, rec, NULL), msg = "expecting a single value"),
    list(fn = "joint_dur_dur_times", args = list(1, "a", 1L, 0L, missing_symbol, NULL), msg = "not compatible with INTSXP"),
    list(fn = "joint_dur_dur_times", args = list(list("a"), 0L, 1L, 0L, missing_symbol, NULL), msg = as_list_msg),
    list(fn = "joint_dur_dur_times", args = list(list("a"), 0L, 1L, 0L, rec, NULL), msg = "not compatible with REALSXP"),
    list(fn = "joint_trans_trans_times", args = list(1, 1.5, "a", 0L, 0L, 0L, rec, NULL), msg = "not compatible with INTSXP"),
    list(fn = "joint_trans_trans_times", args = list(1, 0L, 0L, "a", NULL, 0L, rec, NULL), msg = "not compatible with INTSXP"),
    list(fn = "joint_trans_trans_times", args = list(1, 0L, 0L, 0L, NULL, 0L, missing_symbol, NULL), msg = "expecting a single value"),
    list(fn = "joint_trans_trans_times", args = list(sum, 0L, 0L, 0L, 1L, "x", missing_symbol, NULL), msg = as_list_msg),
    list(fn = "joint_trans_trans_times", args = list(sum, 0L, 0L, 0L, 1L, "x", rec, NULL), msg = "not compatible with REALSXP"),
    list(fn = "joint_trans_trans_times", args = list(1, 0L, 0L, 0L, 1L, 0L, modifyList(rec, list(rate = 1:4)), NULL), msg = "not a matrix"))
  for (cs in cases) {
    expect_call_error(do.call(qcall, c(cs$fn, cs$args), quote = TRUE), cs$msg)
  }
})

test_that("a record given as another value is turned into a list", {
  # A pairlist is not a list: the drivers hand it to as.list, slice by slice.
  q <- random_rate_matrix(2, 29)
  rec <- make_record(q)
  got <- qcall("joint_dur_dur_times", c(0.5, 1), 1L, 0L, 0L, as.pairlist(rec), NULL)
  expect_identical(got, qcall("joint_dur_dur_times", c(0.5, 1), 1L, 0L, 0L, rec, NULL))
})
