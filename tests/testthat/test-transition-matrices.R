test_that("P(t) matches expm on both routes", {
  cases <- expand.grid(n = c(1, 2, 4), seed = 1:2, t = c(0.05, 0.7, 3), replicate = c(FALSE, TRUE))
  for (k in seq_len(nrow(cases))) {
    cs <- cases[k, ]
    q <- random_rate_matrix(cs$n, cs$seed)
    p <- qcall("mat_exp_eigen", make_record(q, cs$replicate), cs$t)
    expect_identical(dim(p), as.integer(c(cs$n, cs$n)))
    expect_lt(rel_err(p, expm::expm(q * cs$t)), 1e-8)
  }
})

test_that("a cyclic chain with complex eigenvalues gives a real P(t)", {
  q <- rbind(c(-1, 1, 0), c(0, -1, 1), c(1, 0, -1))
  p <- qcall("mat_exp_eigen", make_record(q), 1.3)
  expect_type(p, "double")
  expect_lt(rel_err(p, expm::expm(q * 1.3)), 1e-12)
})

test_that("two states agree with the closed form", {
  a <- 0.8; b <- 0.3; t <- 1.7
  q <- rbind(c(-a, a), c(b, -b))
  s <- exp(-(a + b) * t)
  ref <- rbind(c(b + a * s, a - a * s), c(b - b * s, a + b * s)) / (a + b)
  for (replicate in c(FALSE, TRUE))
    expect_lt(rel_err(qcall("mat_exp_eigen", make_record(q, replicate), t), ref), 1e-9)
})

test_that("t = 0, the zero rate matrix and mu t = 0 give the identity", {
  q <- random_rate_matrix(3, 4)
  expect_identical(qcall("mat_exp_eigen", make_record(q, TRUE), 0), diag(3))
  expect_lt(max(abs(qcall("mat_exp_eigen", make_record(q, FALSE), 0) - diag(3))), 1e-14)
  zero <- record_of(matrix(0, 3, 3), c(0, 0, 0), diag(3), replicate = TRUE)
  for (t in c(0, 2, 1e6)) expect_identical(qcall("mat_exp_eigen", zero, t), diag(3))
})

test_that("\"replicate\" selects the route by its truth value", {
  q1 <- random_rate_matrix(3, 5)
  q2 <- random_rate_matrix(3, 6)
  t <- 0.9
  cases <- list(list(TRUE, q1), list(NA, q1), list(2, q1), list(0.5, q1), list(1L, q1),
                list(FALSE, q2), list(0, q2), list(0L, q2))
  for (cs in cases) {
    rec <- split_record(q1, q2, cs[[1]])
    expect_lt(rel_err(qcall("mat_exp_eigen", rec, t), expm::expm(cs[[2]] * t)), 1e-8)
  }
})

test_that("uniformization stops where the Poisson mass left is at most 1e-9", {
  # Rows of R^k sum to 1, so 1 - rowSums(P) is the mass of the terms not taken.
  cases <- list(list(x = 1, last = 11), list(x = 1e-6, last = 1), list(x = 10, last = 34))
  for (cs in cases) {
    q <- fast_exit_matrix(2)
    p <- qcall("mat_exp_eigen", make_record(q, TRUE), cs$x / 2)
    left <- ppois(cs$last, cs$x, lower.tail = FALSE)
    expect_equal(1 - rowSums(p), rep(left, 3), tolerance = 1e-6, scale = left)
    expect_lt(rel_err(p, expm::expm(q * cs$x / 2)), 2e-9)
  }
})

test_that("long intervals and fast exits still give a transition matrix", {
  for (x in c(200, 1000, 5000)) {
    q <- fast_exit_matrix(100)
    t <- x / 100
    p <- qcall("mat_exp_eigen", make_record(q, TRUE), t)
    expect_true(all(is.finite(p)))
    expect_true(all(p >= 0))
    expect_lt(max(abs(rowSums(p) - 1)), 1e-9)
    expect_lt(max(abs(p - qcall("mat_exp_eigen", make_record(q, FALSE), t))), 1e-8)
  }
})

test_that("failures carry the messages of the failing step, in record order", {
  q <- random_rate_matrix(3, 7)
  rec <- make_record(q)
  old <- qcall("eigen_decomp_list_old", list(q))[[1]]
  cases <- list(
    list(unname(rec), "index out of bounds"),
    list(old, "index out of bounds"),
    list(modify_record(rec, rate = NULL), "index out of bounds"),
    list(modify_record(rec, vectors = c(rec$vectors), replicate = TRUE), "not a matrix"),
    list(modify_record(rec, vectors = c(rec$vectors), rate = NULL), "not a matrix"),
    list(modify_record(rec, invvectors = matrix("a", 3, 3), values = NULL), "not compatible with CPLXSXP"),
    list(modify_record(rec, values = list(1, 2, 3), rate = "x"), "not compatible with CPLXSXP"),
    list(modify_record(rec, rate = matrix("a", 3, 3), replicate = NULL), "not compatible with REALSXP"),
    list(modify_record(rec, rate = 1:9), "not a matrix"),
    list(modify_record(rec, replicate = c(TRUE, TRUE)), "expecting a single value"),
    list(modify_record(rec, replicate = logical(0)), "expecting a single value"),
    list(modify_record(rec, replicate = "yes"), "not compatible with LGLSXP"),
    list(modify_record(rec, values = c(rec$values, 1)),
         "matrix multiplication: incompatible matrix dimensions: 3x3 and 4x4"),
    list(modify_record(rec, invvectors = rec$invvectors[1:2, ]),
         "matrix multiplication: incompatible matrix dimensions: 3x3 and 2x3"),
    list(modify_record(rec, rate = q[1:2, ], replicate = TRUE),
         "addition: incompatible matrix dimensions: 3x3 and 2x3"),
    list(modify_record(rec, rate = matrix(0, 0, 0), replicate = TRUE), "max(): object has no elements"),
    list(modify_record(rec, rate = matrix(0, 2, 0), replicate = TRUE), "max(): object has no elements")
  )
  for (cs in cases) expect_call_error(qcall("mat_exp_eigen", cs[[1]], 1), cs[[2]])
})

test_that("the entry converts the record before t", {
  rec <- make_record(random_rate_matrix(2, 8))
  expect_call_error(qcall("mat_exp_eigen", quote(x), "a"), "could not convert using R function : as.list")
  expect_call_error(qcall("mat_exp_eigen", rec, c(1, 2)), "expecting a single value")
  expect_call_error(qcall("mat_exp_eigen", rec, NULL), "expecting a single value")
  expect_call_error(qcall("mat_exp_eigen", rec, "1"), "not compatible with REALSXP")
  expect_call_error(qcall("mat_exp_eigen", NULL, 1), "index out of bounds")
})
