# One-hot weights e_a e_b^T are what the expected path statistics pass.
jump_reference <- function(q, w, t) van_loan(q, q * w, t)
reward_reference <- function(q, s, t) van_loan(q, unit_matrix(nrow(q), s, s), t)

test_that("both first moments match Van Loan on both routes", {
  cases <- expand.grid(n = c(2, 3, 5), seed = 1:2, t = c(0.1, 1.5, 8), replicate = c(FALSE, TRUE))
  for (k in seq_len(nrow(cases))) {
    cs <- cases[k, ]
    q <- random_rate_matrix(cs$n, cs$seed)
    rec <- make_record(q, cs$replicate)
    set.seed(cs$seed)
    w <- matrix(runif(cs$n^2), cs$n, cs$n)
    diag(w) <- 0
    got <- qcall("joint_mean_markov_jumps", rec, w, cs$t)
    expect_identical(dim(got), as.integer(c(cs$n, cs$n)))
    expect_close(got, jump_reference(q, w, cs$t), cs$replicate, q * w, q, cs$t)
    for (s in seq_len(cs$n))
      expect_close(qcall("joint_mean_markov_rewards", s, cs$t, rec), reward_reference(q, s, cs$t),
                   cs$replicate, unit_matrix(cs$n, s, s), q, cs$t)
  }
})

test_that("two states agree with the closed forms", {
  a <- 0.9; b <- 0.4; t <- 2.3; r <- a + b
  q <- rbind(c(-a, a), c(b, -b))
  time_in_0 <- b * t / r + a * (1 - exp(-r * t)) / r^2  # from state 0
  for (replicate in c(FALSE, TRUE)) {
    rec <- make_record(q, replicate)
    tol <- if (replicate) truncation_bound(diag(2), q, t) else 1e-12
    expect_lt(abs(sum(qcall("joint_mean_markov_rewards", 1L, t, rec)[1, ]) - time_in_0), tol)
    expect_lt(abs(sum(qcall("joint_mean_markov_jumps", rec, unit_matrix(2, 1, 2), t)[1, ]) - a * time_in_0), a * tol)
  }
})

test_that("equal-rate generators with clustered eigenvalues keep full accuracy", {
  cases <- expand.grid(n = 3:8, r = c(0.1, 0.7, 2.3))
  t <- 1.5
  for (k in seq_len(nrow(cases))) {
    q <- equal_rate_matrix(cases$n[k], cases$r[k])
    rec <- make_record(q)
    n <- nrow(q)
    for (s in c(1, n)) {
      ref <- reward_reference(q, s, t)
      expect_lt(rel_err(qcall("joint_mean_markov_rewards", s, t, rec), ref), 1e-9)
    }
    w <- unit_matrix(n, 1, 2)
    expect_lt(rel_err(qcall("joint_mean_markov_jumps", rec, w, t), jump_reference(q, w, t)), 1e-9)
  }
})

test_that("repeated and last-bit-apart eigenvalues give the integral", {
  eps <- .Machine$double.eps
  cases <- list(
    # two absorbing states: the eigenvalue 0 twice
    list(rate = rbind(c(0, 0, 0), c(0, 0, 0), c(1, 1, -2)), record = NULL),
    list(rate = diag(c(-1, -1, -2)), values = c(-1, -1, -2)),
    list(rate = diag(c(-1, -1 - 2 * eps, -2)), values = c(-1, -1 - 2 * eps, -2)),
    list(rate = diag(c(-3, -3 * (1 + eps))), values = c(-3, -3 * (1 + eps))))
  t <- 1.2
  for (cs in cases) {
    q <- cs$rate
    n <- nrow(q)
    rec <- if (is.null(cs$values)) make_record(q) else record_of(q, cs$values, diag(n))
    for (s in seq_len(n))
      expect_lt(rel_err(qcall("joint_mean_markov_rewards", s, t, rec), reward_reference(q, s, t)), 1e-12)
    w <- matrix(1, n, n)
    got <- qcall("joint_mean_markov_jumps", rec, w, t)
    expect_true(all(is.finite(got)))
    expect_lt(max(abs(got - jump_reference(q, w, t))), 1e-12)
  }
})

test_that("t = 0 gives zeros, a zero rate matrix gives t at (s, s)", {
  q <- random_rate_matrix(3, 11)
  for (replicate in c(FALSE, TRUE)) {
    rec <- make_record(q, replicate)
    expect_lt(max(abs(qcall("joint_mean_markov_rewards", 2L, 0, rec))), 1e-15)
    expect_lt(max(abs(qcall("joint_mean_markov_jumps", rec, matrix(1, 3, 3), 0))), 1e-15)
  }
  zero <- record_of(matrix(0, 3, 3), c(0, 0, 0), diag(3))
  for (replicate in c(FALSE, TRUE)) {
    zero$replicate <- replicate
    expect_equal(qcall("joint_mean_markov_rewards", 3L, 2.5, zero), unit_matrix(3, 3, 3) * 2.5)
    expect_identical(qcall("joint_mean_markov_jumps", zero, matrix(1, 3, 3), 2.5), matrix(0, 3, 3))
  }
})

test_that("occupation times over all states add up to t P(t)", {
  q <- random_rate_matrix(4, 12)
  t <- 0.8
  for (replicate in c(FALSE, TRUE)) {
    rec <- make_record(q, replicate)
    total <- Reduce(`+`, lapply(1:4, function(s) qcall("joint_mean_markov_rewards", s, t, rec)))
    expect_close(total, t * expm::expm(q * t), replicate, diag(4), q, t)
  }
})

test_that("\"replicate\" NA, 2 and TRUE use the rate matrix, FALSE and 0 the spectrum", {
  q1 <- random_rate_matrix(3, 13)
  q2 <- random_rate_matrix(3, 14)
  w <- unit_matrix(3, 2, 3)
  t <- 0.7
  for (cs in list(list(TRUE, q1), list(NA, q1), list(2, q1), list(FALSE, q2), list(0, q2))) {
    rec <- split_record(q1, q2, cs[[1]])
    uniform <- isTRUE(as.logical(cs[[1]])) || is.na(cs[[1]])
    expect_close(qcall("joint_mean_markov_rewards", 2L, t, rec), reward_reference(cs[[2]], 2, t), uniform, 1, q1, t)
    # The weights always multiply "rate"; the spectrum only propagates.
    x <- q1 * w
    expect_close(qcall("joint_mean_markov_jumps", rec, w, t), van_loan(cs[[2]], x, t), uniform, x, q1, t)
  }
})

test_that("test_joint_means is the occupation time of the second state over 0.5", {
  q <- random_rate_matrix(3, 15)
  for (replicate in c(FALSE, TRUE)) {
    rec <- make_record(q, replicate)
    expect_identical(qcall("test_joint_means", rec), qcall("joint_mean_markov_rewards", 2L, 0.5, rec))
  }
  expect_call_error(qcall("test_joint_means", make_record(matrix(-1))), "Mat::operator(): out of bounds")
  expect_call_error(qcall("test_joint_means", new("externalptr")), "could not convert using R function : as.list")
})

test_that("long intervals with fast exits: uniformization agrees with the spectrum", {
  w <- unit_matrix(3, 1, 2)
  for (x in c(200, 1000)) {
    q <- fast_exit_matrix(100)
    t <- x / 100
    spectral <- make_record(q, FALSE)
    uniform <- make_record(q, TRUE)
    for (s in 1:3) {
      ref <- qcall("joint_mean_markov_rewards", s, t, spectral)
      got <- qcall("joint_mean_markov_rewards", s, t, uniform)
      expect_true(all(is.finite(got)))
      expect_lt(rel_err(got, ref), 1e-8)
    }
    expect_lt(rel_err(qcall("joint_mean_markov_jumps", uniform, w, t),
                      qcall("joint_mean_markov_jumps", spectral, w, t)), 1e-8)
  }
})

test_that("a series of ten million terms still ends with the integral", {
  q <- fast_exit_matrix(1e5)
  t <- 100  # mu t = 1e7
  got <- qcall("uniformization_mean_R", t, diag(c(0, 1, 0)), q)
  ref <- qcall("joint_mean_markov_rewards", 2L, t, make_record(q, FALSE))
  expect_true(all(is.finite(got)))
  expect_lt(rel_err(got, ref), 1e-6)
})

test_that("failures follow each kernel's read order", {
  q <- random_rate_matrix(3, 16)
  rec <- make_record(q)
  old <- qcall("eigen_decomp_list_old", list(q))[[1]]
  w <- unit_matrix(3, 1, 2)
  nan_values <- modify_record(rec, values = rec$values + c(NaN, 0, 0))
  jumps <- list(
    list(rec, matrix(1, 2, 2), "element-wise multiplication: incompatible matrix dimensions: 3x3 and 2x2"),
    list(modify_record(rec, vectors = NULL), matrix(1, 2, 2),
         "element-wise multiplication: incompatible matrix dimensions: 3x3 and 2x2"),
    list(modify_record(rec, rate = NULL), w, "index out of bounds"),
    list(modify_record(rec, rate = 1:9), w, "not a matrix"),
    list(modify_record(rec, rate = matrix("a", 3, 3)), w, "not compatible with CPLXSXP"),
    list(modify_record(nan_values, vectors = NULL), w, "index out of bounds"),
    list(modify_record(nan_values, invvectors = c(rec$invvectors)), w, "not a matrix"),
    list(modify_record(nan_values, replicate = NULL), w, "sort(): given object has non-finite elements"),
    list(modify_record(nan_values, replicate = TRUE), w, "sort(): given object has non-finite elements"),
    list(old, w, "index out of bounds"),
    list(modify_record(rec, replicate = c(NA, NA)), w, "expecting a single value"),
    list(modify_record(rec, values = c(rec$values, -1)), w,
         "element-wise multiplication: incompatible matrix dimensions: 4x4 and 3x3"),
    list(modify_record(rec, invvectors = rec$invvectors[1:2, ]), w,
         "element-wise multiplication: incompatible matrix dimensions: 3x3 and 2x3"),
    list(modify_record(rec, vectors = rec$vectors[, 1:2]), w,
         "element-wise multiplication: incompatible matrix dimensions: 3x3 and 3x2"),
    list(modify_record(rec, invvectors = rec$invvectors[, 1:2]), w,
         "matrix multiplication: incompatible matrix dimensions: 3x2 and 3x3")
  )
  for (cs in jumps) expect_call_error(qcall("joint_mean_markov_jumps", cs[[1]], cs[[2]], 1), cs[[3]])

  rewards <- list(
    list(modify_record(rec, values = NULL, rate = NULL), 9L, "index out of bounds"),
    list(modify_record(rec, values = "a"), 1L, "not compatible with CPLXSXP"),
    list(modify_record(rec, rate = NULL), 4L, "Mat::operator(): out of bounds"),
    list(rec, 0L, "Mat::operator(): out of bounds"),
    list(rec, NA_integer_, "Mat::operator(): out of bounds"),
    list(rec, -1L, "Mat::operator(): out of bounds"),
    list(modify_record(rec, values = complex(0)), 1L, "Mat::operator(): out of bounds"),
    list(modify_record(nan_values, rate = NULL), 1L, "index out of bounds"),
    list(modify_record(nan_values, replicate = NULL), 1L, "sort(): given object has non-finite elements"),
    list(old, 1L, "index out of bounds"),
    list(modify_record(rec, values = c(rec$values, -1)), 1L,
         "multiplication: incompatible matrix dimensions: 3x3 and 4x4"),
    list(modify_record(rec, rate = q[1:2, ], replicate = TRUE), 1L,
         "addition: incompatible matrix dimensions: 3x3 and 2x3"),
    list(modify_record(rec, rate = matrix(0, 0, 0), replicate = TRUE), 1L, "max(): object has no elements")
  )
  for (cs in rewards) expect_call_error(qcall("joint_mean_markov_rewards", cs[[2]], 1, cs[[1]]), cs[[3]])
})

test_that("the entries convert their arguments in their own orders", {
  rec <- make_record(random_rate_matrix(2, 17))
  as_list_message <- "could not convert using R function : as.list"
  jumps <- list(
    list(list(new("externalptr"), 1:4, "a"), "not compatible with REALSXP"),
    list(list(new("externalptr"), 1:4, c(1, 2)), "expecting a single value"),
    list(list(new("externalptr"), 1:4, 1), "not a matrix"),
    list(list(new("externalptr"), matrix("a", 2, 2), 1), "not compatible with REALSXP"),
    list(list(new("externalptr"), diag(2), 1), as_list_message))
  for (cs in jumps) expect_call_error(do.call(qcall, c("joint_mean_markov_jumps", cs[[1]]), quote = TRUE), cs[[2]])
  rewards <- list(
    list(list("a", "a", new("externalptr")), "not compatible with REALSXP"),
    list(list(c(1, 2), NULL, new("externalptr")), "expecting a single value"),
    list(list("a", 1, new("externalptr")), "not compatible with INTSXP"),
    list(list(1:2, 1, new("externalptr")), "expecting a single value"),
    list(list(1L, 1, new("externalptr")), as_list_message))
  for (cs in rewards) expect_call_error(do.call(qcall, c("joint_mean_markov_rewards", cs[[1]]), quote = TRUE), cs[[2]])
  # A double state is truncated, as the integer scalar conversion does.
  expect_identical(qcall("joint_mean_markov_rewards", 2.9, 1, rec), qcall("joint_mean_markov_rewards", 2L, 1, rec))
})
