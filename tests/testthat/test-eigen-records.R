# Spectral records of rate matrices.

record_names <- c("values", "invvectors", "vectors", "rate", "replicate")
old_names <- c("rate", "values", "vectors", "invvectors")

test_that("records reproduce their rate matrix and hold true eigenpairs", {
  cases <- list(
    random_rate_matrix(1, 1), random_rate_matrix(2, 2), random_rate_matrix(4, 3),
    random_rate_matrix(6, 4), equal_rate_matrix(4, 0.7),
    # a cyclic chain: one complex conjugate pair
    matrix(c(-1, 1, 0, 0, -1, 1, 1, 0, -1), 3, byrow = TRUE)
  )
  records <- qcall("eigen_decomp_list", cases)
  expect_length(records, length(cases))
  for (k in seq_along(cases)) {
    q <- cases[[k]]
    rec <- records[[k]]
    n <- nrow(q)
    expect_identical(names(rec), record_names)
    expect_identical(attributes(rec$values), list(dim = c(n, 1L)))
    expect_identical(attributes(rec$vectors), list(dim = c(n, n)))
    expect_identical(attributes(rec$invvectors), list(dim = c(n, n)))
    expect_identical(rec$rate, q)
    expect_identical(rec$replicate, FALSE)
    lambda <- rec$values[, 1]
    u <- rec$vectors
    expect_lt(max(Mod(u %*% diag(lambda, n) %*% rec$invvectors - q)), 1e-12)
    expect_lt(max(Mod(rec$invvectors %*% u - diag(n))), 1e-12)
    for (j in seq_len(n)) expect_lt(max(Mod(q %*% u[, j] - lambda[j] * u[, j])), 1e-12)
  }
})

test_that("a conjugate pair stands on consecutive positions with conjugate columns", {
  q <- matrix(c(-1, 1, 0, 0, -1, 1, 1, 0, -1), 3, byrow = TRUE)
  rec <- make_record(q)
  lambda <- rec$values[, 1]
  pair <- which(Im(lambda) != 0)
  expect_length(pair, 2)
  expect_identical(diff(pair), 1L)
  expect_gt(Im(lambda[pair[1]]), 0)
  expect_identical(lambda[pair[2]], Conj(lambda[pair[1]]))
  expect_identical(rec$vectors[, pair[2]], Conj(rec$vectors[, pair[1]]))

  expect_warning(old <- qcall("eigen_decomp_list_old", list(q))[[1]], "imaginary parts discarded")
  expect_identical(names(old), old_names)
  expect_null(attributes(old$values))
  expect_identical(old$values, Re(lambda))
  expect_identical(old$vectors, rec$vectors)
  expect_identical(old$invvectors, rec$invvectors)
})

test_that("small and degenerate matrices", {
  rec <- qcall("eigen_decomp_list", list(matrix(-2.5)))[[1]]
  expect_identical(rec$values, matrix(-2.5 + 0i))
  expect_identical(rec$vectors, matrix(1 + 0i))
  expect_identical(rec$invvectors, matrix(1 + 0i))
  expect_identical(rec$rate, matrix(-2.5))

  # Two equal real eigenvalues side by side are paired like a conjugate pair.
  zero <- make_record(matrix(0, 2, 2))
  expect_identical(zero$values, matrix(c(0 + 0i, 0 + 0i)))
  expect_identical(zero$vectors[, 2], Conj(zero$vectors[, 1]))
  expect_lt(max(Mod(zero$invvectors %*% zero$vectors - diag(2))), 1e-15)

  empty <- qcall("eigen_decomp_list_old", list(matrix(0, 0, 0)))[[1]]
  expect_identical(names(empty), old_names)
  expect_identical(empty$rate, matrix(0, 0, 0))
  expect_identical(empty$values, numeric(0))
  expect_identical(empty$vectors, matrix(0i, 0, 0))
  expect_identical(empty$invvectors, matrix(0i, 0, 0))
})

test_that("arguments are converted as the list and matrix kinds say", {
  expect_identical(qcall("eigen_decomp_list", NULL), list())
  expect_identical(qcall("eigen_decomp_list_old", NULL), list())
  named <- qcall("eigen_decomp_list", list(a = matrix(-1), b = matrix(-2)))
  expect_null(names(named))
  q <- matrix(c(-1L, 2L, 1L, -2L), 2, dimnames = list(c("a", "b"), c("a", "b")))
  expect_identical(make_record(q)$rate, matrix(c(-1, 2, 1, -2), 2))
  # Logical matrices are coerced like any numeric input.
  expect_identical(make_record(matrix(FALSE, 1, 1))$rate, matrix(0))
})

test_that("failures carry their messages and return nothing", {
  cases <- list(
    list(list(matrix(0, 0, 0)), "Mat::operator(): out of bounds", TRUE),
    list(list(matrix(1:6, 2)), "eig_gen(): given matrix is not square", FALSE),
    list(list(matrix(-1), 1:3), "not a matrix", FALSE),
    list(list(matrix(-1), array(0, c(1, 1, 1))), "not a matrix", FALSE),
    list(list(data.frame(a = 1)), "not a matrix", FALSE),
    list(list(matrix("a")), "not compatible with REALSXP", FALSE),
    list(new("externalptr"), "could not convert using R function : as.list", FALSE)
  )
  for (case in cases) {
    expect_call_error(qcall("eigen_decomp_list", case[[1]]), case[[2]])
    if (!case[[3]]) expect_call_error(qcall("eigen_decomp_list_old", case[[1]]), case[[2]])
  }
})

test_that("a decomposition that cannot be computed is reported on the console", {
  q <- matrix(c(-1, NaN, 1, -1), 2)
  got <- call_failure(qcall("eigen_decomp_list", list(q)))
  expect_identical(got$message, "Mat::operator(): out of bounds")
  expect_identical(got$console, c("", "error: eig_gen(): failed to converge", "",
                                  "", "error: Mat::operator(): out of bounds", ""))
  console <- utils::capture.output(old <- qcall("eigen_decomp_list_old", list(q))[[1]])
  expect_identical(console, c("", "error: eig_gen(): failed to converge", ""))
  expect_identical(old$values, numeric(0))
  expect_identical(old$vectors, matrix(0i, 0, 0))
  expect_identical(old$rate, q)
})
