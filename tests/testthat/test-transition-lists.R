# Q with its diagonal set to zero.
off_diagonal <- function(q) { diag(q) <- 0; q }

test_that("every interval gets P(t) on both routes, subject by subject", {
  q1 <- random_rate_matrix(3, 21)
  q2 <- random_rate_matrix(2, 22)
  times <- list(c(0.3, 1, 2.5), 0.7, numeric(0))
  for (replicate in c(FALSE, TRUE)) {
    recs <- list(make_record(q1, replicate), make_record(q2, replicate), make_record(q1, replicate))
    out <- qcall("trans_probs_all", recs, times, list(NULL, NULL, NULL))
    expect_length(out, 3)
    expect_null(attributes(out))
    for (i in 1:3) {
      expect_length(out[[i]], length(times[[i]]))
      q <- recs[[i]]$rate
      for (k in seq_along(times[[i]])) {
        expect_identical(names(attributes(out[[i]][[k]])), "dim")
        expect_lt(rel_err(out[[i]][[k]], expm::expm(q * times[[i]][k])), 2e-9)
      }
    }
  }
})

test_that("the exact index replaces the matrix of the interval it ends", {
  q <- random_rate_matrix(3, 23)
  times <- c(0.4, 1.1, 0.2)
  plain <- lapply(times, function(t) expm::expm(q * t))
  exact_at <- function(k) { p <- plain; p[[k]] <- p[[k]] %*% off_diagonal(q); p }
  cases <- list(
    list(NULL, plain), list(0L, plain), list(1L, plain), list(-3L, plain), list(NA_integer_, plain),
    list(NA, plain), list(2L, exact_at(1)), list(3, exact_at(2)), list(3.7, exact_at(2)),
    list(4L, exact_at(3)), list(TRUE, plain), list(1e10, plain))
  for (replicate in c(FALSE, TRUE)) {
    rec <- make_record(q, replicate)
    for (cs in cases) {
      out <- qcall("trans_probs_all", list(rec), list(times), list(cs[[1]]))[[1]]
      expect_length(out, 3)
      for (k in 1:3) expect_lt(rel_err(out[[k]], cs[[2]][[k]]), 2e-9)
    }
  }
})

test_that("two states: the exact element is (b P_i1, a P_i0)", {
  a <- 0.6; b <- 1.4; t <- 0.9
  q <- rbind(c(-a, a), c(b, -b))
  p <- expm::expm(q * t)
  out <- qcall("trans_probs_all", list(make_record(q)), list(c(t, 2)), list(2L))[[1]]
  expect_equal(out[[1]], cbind(b * p[, 2], a * p[, 1]), tolerance = 1e-12)
  expect_equal(out[[2]], expm::expm(q * 2), tolerance = 1e-12)
})

test_that("the exact element uses \"rate\" on both routes", {
  q1 <- random_rate_matrix(3, 24)
  q2 <- random_rate_matrix(3, 25)
  for (cs in list(list(TRUE, q1), list(FALSE, q2))) {
    out <- qcall("trans_probs_all", list(split_record(q1, q2, cs[[1]])), list(0.8), list(2L))[[1]]
    expect_lt(rel_err(out[[1]], expm::expm(cs[[2]] * 0.8) %*% off_diagonal(q1)), 2e-9)
  }
})

test_that("empty inputs give empty lists without reading the rest", {
  expect_identical(qcall("trans_probs_all", NULL, NULL, NULL), list())
  expect_identical(qcall("trans_probs_all", "not read", list(), "not read"), list())
  # No interval and no exact entry: the record is not looked at.
  expect_identical(qcall("trans_probs_all", list(list()), list(numeric(0)), list(NULL)), list(list()))
})

test_that("a plain vector of lengths is one subject per number", {
  rec <- make_record(random_rate_matrix(2, 26))
  out <- qcall("trans_probs_all", list(rec, rec), c(0.5, 2), list(NULL, 2L))
  expect_length(out, 2)
  expect_lt(rel_err(out[[1]][[1]], expm::expm(rec$rate * 0.5)), 1e-12)
  expect_lt(rel_err(out[[2]][[1]], expm::expm(rec$rate * 2) %*% off_diagonal(rec$rate)), 1e-12)
})

test_that("failures come in the order the subjects are read", {
  q <- random_rate_matrix(3, 27)
  rec <- make_record(q)
  old <- qcall("eigen_decomp_list_old", list(q))[[1]]
  as_list_message <- "could not convert using R function : as.list"
  cases <- list(
    list(list(quote(x), list("a"), list(NULL)), as_list_message),
    list(list(list(rec), quote(x), list(NULL)), as_list_message),
    list(list(list(rec), list(1), quote(x)), as_list_message),
    list(list(list(rec), list(NULL), list("a")), "not compatible with REALSXP"),
    list(list(list(rec), list("1"), list(NULL)), "not compatible with REALSXP"),
    list(list(list(quote(x)), list(1), list(c(2, 3))), "expecting a single value"),
    list(list(list(quote(x)), list(1), list("2")), "not compatible with INTSXP"),
    list(list(list(quote(x)), list(1), list(2L)), as_list_message),
    list(list(list(old), list(1), list(NULL)), "index out of bounds"),
    list(list(list(modify_record(rec, vectors = NULL)), list(1), list(NULL)), "index out of bounds"),
    list(list(list(rec), list(numeric(0)), list(2L)),
         "exact_index 2 is past the subject's last observation (observation 1)"),
    list(list(list(rec), list(c(1, 2)), list(4L)),
         "exact_index 4 is past the subject's last observation (observation 3)"),
    list(list(list(modify_record(rec, rate = NULL)), list(numeric(0)), list(2L)), "index out of bounds"),
    list(list(list(modify_record(rec, rate = q[, 1:2])), list(1), list(2L)),
         "diagview: given object has incompatible size"),
    list(list(list(modify_record(rec, rate = q[1:2, ])), list(1), list(2L)),
         "matrix multiplication: incompatible matrix dimensions: 3x3 and 2x3"),
    list(list(list(modify_record(rec, rate = "a")), list(1), list(2L)), "not a matrix"),
    list(list(list(rec), list(1, 2), list(NULL)),
         "element 2 of argument 3 is missing: the list has 1 element"),
    list(list(list(rec), list(1, 2), list(NULL, NULL)),
         "element 2 of argument 1 is missing: the list has 1 element"),
    list(list(list(), list(1), list()),
         "element 1 of argument 3 is missing: the list has 0 elements"),
    list(list(list(rec, old), list(1, 1), list(NULL, NULL)), "index out of bounds")
  )
  for (cs in cases) expect_call_error(do.call(qcall, c("trans_probs_all", cs[[1]]), quote = TRUE), cs[[2]])
})
