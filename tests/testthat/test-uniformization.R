test_that("the integral matches the Van Loan block matrix", {
  cases <- expand.grid(n = c(2, 3, 5), seed = 1:2, t = c(0.01, 0.8, 6))
  for (k in seq_len(nrow(cases))) {
    cs <- cases[k, ]
    q <- random_rate_matrix(cs$n, cs$seed)
    set.seed(cs$seed + 100)
    b <- matrix(runif(cs$n^2, -1, 1), cs$n, cs$n)
    s <- qcall("uniformization_mean_R", cs$t, b, q)
    expect_identical(dim(s), as.integer(c(cs$n, cs$n)))
    expect_lt(max(abs(s - van_loan(q, b, cs$t))), truncation_bound(b, q, cs$t))
  }
})

test_that("one state gives b t exp(-a t)", {
  for (cs in list(c(a = 0.7, b = 2, t = 1.5), c(a = 3, b = -1, t = 0.2)))
    expect_equal(qcall("uniformization_mean_R", cs[["t"]], matrix(cs[["b"]]), matrix(-cs[["a"]])),
                 matrix(cs[["b"]] * cs[["t"]] * exp(-cs[["a"]] * cs[["t"]])), tolerance = 1e-12)
})

test_that("no iteration runs while the mass x (1 - exp(-x)) is at most 1e-7", {
  q <- rbind(c(-1, 1), c(0.5, -0.5))  # mu = 1
  b <- diag(2)
  zero <- matrix(0, 2, 2)
  cases <- list(list(0, q), list(3e-4, q), list(NaN, q), list(0, zero), list(NaN, zero))
  for (cs in cases) expect_identical(qcall("uniformization_mean_R", cs[[1]], b, cs[[2]]), zero)
  expect_gt(min(diag(qcall("uniformization_mean_R", 3.2e-4, b, q))), 0)
  # No iteration, so a weight matrix of the wrong shape is not looked at.
  expect_identical(qcall("uniformization_mean_R", 0, matrix(1, 3, 2), q), zero)
})

test_that("a chain without exits stays put: the integral is t B", {
  b <- matrix(c(1, 2, 3, 4), 2)
  for (t in c(5, 0.25, -1)) expect_identical(qcall("uniformization_mean_R", t, b, matrix(0, 2, 2)), t * b)
  expect_call_error(qcall("uniformization_mean_R", 1, matrix(1, 3, 2), matrix(0, 2, 2)),
                    "addition: incompatible matrix dimensions: 2x2 and 3x2")
  # A zero diagonal with rates off it is no generator: nothing to say then.
  expect_identical(qcall("uniformization_mean_R", 1, b, matrix(c(0, 1, 1, 0), 2)), matrix(0, 2, 2))
})

test_that("the series stops where x P(N > k) is at most 1e-7", {
  # With B = I every row of M_(k-1) sums to k / mu, so t minus a row sum of
  # the result is t P(N > K - 1) after K iterations.
  q <- random_rate_matrix(3, 9)
  mu <- max(-diag(q))
  for (cs in list(list(x = 1, iterations = 10), list(x = 10, iterations = 32), list(x = 50, iterations = 97))) {
    t <- cs$x / mu
    s <- qcall("uniformization_mean_R", t, diag(3), q)
    left <- t * ppois(cs$iterations - 1, cs$x, lower.tail = FALSE)
    expect_equal(t - rowSums(s), rep(left, 3), tolerance = 1e-5, scale = left)
  }
})

test_that("failures come in argument order, then from the series", {
  q <- random_rate_matrix(3, 10)
  cases <- list(
    list(list(c(1, 2), "x", 1:3), "expecting a single value"),
    list(list("1", "x", 1:3), "not compatible with REALSXP"),
    list(list(1, 1:9, "x"), "not a matrix"),
    list(list(1, matrix("a", 3, 3), "x"), "not compatible with REALSXP"),
    list(list(1, diag(3), 1:9), "not a matrix"),
    list(list(1, diag(3), matrix("a", 3, 3)), "not compatible with REALSXP"),
    list(list(1, diag(3), matrix(0, 0, 0)), "max(): object has no elements"),
    list(list(1, diag(3), matrix(0, 3, 0)), "max(): object has no elements"),
    list(list(1, diag(3), q[1:2, ]), "addition: incompatible matrix dimensions: 3x3 and 2x3"),
    list(list(1, diag(2), q), "addition: incompatible matrix dimensions: 2x2 and 3x3"),
    list(list(1, matrix(1, 2, 3), q), "addition: incompatible matrix dimensions: 3x3 and 2x3")
  )
  for (cs in cases) expect_call_error(do.call(qcall, c("uniformization_mean_R", cs[[1]])), cs[[2]])
})
