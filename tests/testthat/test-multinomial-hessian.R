# Multinomial covariances and the Hessian -sum_j D_j C_j D_j^T.

# Covariance of multinomial counts by enumerating every outcome of n trials
# over length(p) categories.
enumerated_cov <- function(p, n) {
  outcomes <- as.matrix(expand.grid(rep(list(0:n), length(p))))
  outcomes <- outcomes[rowSums(outcomes) == n, , drop = FALSE]
  w <- apply(outcomes, 1, dmultinom, prob = p)
  m <- colSums(outcomes * w)
  unname(crossprod(outcomes * sqrt(w)) - tcrossprod(m))
}

# The Hessian written out from the covariance formula, for counts that are
# not whole numbers.
formula_hessian <- function(p, d, n) {
  h <- matrix(0, dim(d)[1], dim(d)[1])
  for (j in seq_len(dim(d)[3])) {
    pj <- p[, j]
    dj <- matrix(d[, , j], dim(d)[1], dim(d)[2])
    h <- h - dj %*% (n[j] * (diag(pj, length(pj)) - tcrossprod(pj))) %*% t(dj)
  }
  h
}

hessian <- function(p, d, n, dims = dim(d)) qcall("multinom_hessian", p, d, dims, n)

test_that("the Hessian matches enumerated multinomial covariances", {
  set.seed(81)
  p <- matrix(runif(6), 3, 2)
  p <- sweep(p, 2, colSums(p), "/")
  n <- c(4, 3)
  d <- array(rnorm(2 * 3 * 2), c(2, 3, 2))
  ref <- -(d[, , 1] %*% enumerated_cov(p[, 1], 4) %*% t(d[, , 1]) +
             d[, , 2] %*% enumerated_cov(p[, 2], 3) %*% t(d[, , 2]))
  expect_equal(hessian(p, d, n), ref, tolerance = 1e-12)
  expect_identical(attributes(hessian(p, d, n)), list(dim = c(2L, 2L)))
  # Each covariance on its own: D_j the identity, the other slices zero.
  for (j in 1:2) {
    dj <- array(0, c(3, 3, 2))
    dj[, , j] <- diag(3)
    expect_equal(hessian(p, dj, n), -enumerated_cov(p[, j], n[j]), tolerance = 1e-12)
  }
})

test_that("the Hessian follows the formula for any numbers and shapes", {
  set.seed(82)
  # Columns that do not sum to 1, negative and fractional counts, extra
  # counts and data, a single category, fewer slices than groups.
  cases <- list(
    list(p = matrix(c(0.25, 0.75), 2), d = diag(2), dims = c(2L, 2L, 1L), n = 4),
    list(p = matrix(runif(8), 4, 2), d = rnorm(3 * 4 * 2 + 5), dims = c(3, 4, 2), n = c(-1.5, 2.5, 9)),
    list(p = matrix(runif(3), 1, 3), d = rnorm(2 * 1 * 3), dims = c(2L, 1L, 3L), n = c(2, 3, 5)),
    list(p = matrix(runif(6), 2, 3), d = rnorm(2 * 2 * 1), dims = c(2L, 2L, 1L), n = c(1, 2, 3)),
    list(p = matrix(runif(4), 2, 2), d = array(rnorm(8), c(1, 2, 4)), dims = c(1L, 2L, 2L), n = c(7, 8))
  )
  for (case in cases) {
    d <- array(case$d[seq_len(prod(case$dims))], case$dims)
    got <- qcall("multinom_hessian", case$p, case$d, case$dims, case$n)
    expect_equal(got, formula_hessian(case$p, d, case$n), tolerance = 1e-12)
  }
  # The documented two-category case, exactly.
  expect_identical(hessian(matrix(c(0.25, 0.75), 2), diag(2), 4, c(2L, 2L, 1L)), matrix(c(-0.75, 0.75, 0.75, -0.75), 2))
  # One category: (1 - p) p n.
  expect_equal(hessian(matrix(0.3, 1, 1), matrix(1, 1, 1), 5, c(1L, 1L, 1L)), matrix(-0.7 * 0.3 * 5),
               tolerance = 1e-15)
  # Data stored as integers or logicals is read through a coerced copy.
  expect_identical(hessian(matrix(c(0.25, 0.75), 2), c(1L, 0L, 0L, 1L), 4, c(2L, 2L, 1L)),
                   hessian(matrix(c(0.25, 0.75), 2), c(TRUE, FALSE, FALSE, TRUE), 4, c(2L, 2L, 1L)))
})

test_that("no slices give negative zeros", {
  for (p in list(matrix(c(0.4, 0.6), 2), matrix(0, 2, 0))) {
    h <- hessian(p, numeric(0), 3, c(3L, 2L, 0L))
    expect_identical(dim(h), c(3L, 3L))
    expect_true(all(h == 0 & 1 / h == -Inf))
  }
  expect_identical(hessian(matrix(0.5, 2, 1), numeric(0), 1, c(0L, 2L, 1L)), matrix(0, 0, 0))
})

test_that("multinom_hessian reports bad input in its order", {
  p <- matrix(c(0.25, 0.75, 0.5, 0.5), 2)
  d <- rnorm(8)
  cases <- list(
    list(list(c(1, 2), "a", "a", "a"), "not a matrix"),
    list(list(matrix("a", 2, 2), d, 1:3, 1), "not compatible with REALSXP"),
    list(list(p, "a", "a", "a"), "not compatible with REALSXP"),
    list(list(p, "a", "a", c(1, 1)), "not compatible with REALSXP"),
    list(list(p, d, "a", c(1, 1)), "not compatible with INTSXP"),
    list(list(p, NULL, c(2L, 2L, 0L), 1), "not compatible with REALSXP"),
    # Shape errors come before any computation, so before the short counts.
    list(list(p, d, c(2L, 2L), 1), "dims has 2 elements; it needs the three extents a, b and u"),
    list(list(p, d, integer(0), 1), "dims has 0 elements; it needs the three extents a, b and u"),
    list(list(p, d, c(2L, -2L, 2L), 1), "dims holds a negative extent (-2)"),
    list(list(p, d, c(2, 2, NA), 1), "dims holds an NA extent"),
    list(list(p, d, c(2L, 2L, 3L), 1), "data has 8 elements, fewer than the 2 x 2 x 3 that dims call for"),
    list(list(p, d, c(2L, 2L, 2L), 1), "Mat::operator(): out of bounds"),
    list(list(p, d, c(2L, 2L, 0L), 1), "Mat::operator(): out of bounds"),
    list(list(p, d, c(1L, 2L, 3L), c(1, 1)), "Cube::slice(): index out of bounds"),
    list(list(matrix(0, 0, 2), d, c(2L, 2L, 0L), c(1, 1)), "Cube::slice(): index out of bounds"),
    list(list(matrix(0, 2, 0), d, c(2L, 2L, 1L), 1), "Cube::slice(): index out of bounds"),
    # With at least one group a b that differs from h fails at the first slice.
    list(list(p, d, c(2L, 1L, 4L), c(1, 1)), "matrix multiplication: incompatible matrix dimensions: 2x1 and 2x2"),
    list(list(p, d, c(1L, 4L, 2L), c(1, 1)), "matrix multiplication: incompatible matrix dimensions: 1x4 and 2x2")
  )
  for (case in cases) expect_call_error(do.call(qcall, c("multinom_hessian", case[[1]])), case[[2]])
})
