# Argument kinds, lookups and result kinds, driven through real entry points.

q3 <- random_rate_matrix(3, 11)
rec3 <- make_record(q3)

# A record whose spectral pieces say P(t) = I for every t while its "rate"
# does not: the two routes of "replicate" then give different matrices.
split_record <- function(replicate) {
  list(vectors = diag(2) + 0i, invvectors = diag(2) + 0i, values = c(0i, 0i),
       rate = matrix(c(-1, 2, 1, -2), 2), replicate = replicate)
}
identity2 <- diag(2)
uniformized2 <- expm::expm(matrix(c(-1, 2, 1, -2), 2) * 0.3)

test_that("refused arguments fail with the kind's message", {
  cases <- list(
    # double scalar
    list(function(x) qcall("mat_exp_eigen", rec3, x), c(1, 2), "expecting a single value"),
    list(function(x) qcall("mat_exp_eigen", rec3, x), NULL, "expecting a single value"),
    list(function(x) qcall("mat_exp_eigen", rec3, x), "1", "not compatible with REALSXP"),
    list(function(x) qcall("mat_exp_eigen", rec3, x), list(1), "not compatible with REALSXP"),
    # integer scalar
    list(function(x) qcall("joint_mean_markov_rewards", x, 1, rec3), 1:2, "expecting a single value"),
    list(function(x) qcall("joint_mean_markov_rewards", x, 1, rec3), "1", "not compatible with INTSXP"),
    # logical scalar
    list(function(x) qcall("mat_exp_eigen", split_record(x), 0.3), logical(0), "expecting a single value"),
    list(function(x) qcall("mat_exp_eigen", split_record(x), 0.3), "TRUE", "not compatible with LGLSXP"),
    # numeric matrix: the "dim" test comes before the type
    list(function(x) qcall("uniformization_mean_R", 1, x, q3), c(1, 2, 3), "not a matrix"),
    list(function(x) qcall("uniformization_mean_R", 1, x, q3), array(0, c(3, 3, 1)), "not a matrix"),
    list(function(x) qcall("uniformization_mean_R", 1, x, q3), data.frame(a = 1:3), "not a matrix"),
    list(function(x) qcall("uniformization_mean_R", 1, x, q3), NULL, "not a matrix"),
    list(function(x) qcall("uniformization_mean_R", 1, x, q3), matrix("a", 3, 3), "not compatible with REALSXP"),
    # complex matrix and complex vector (record elements)
    list(function(x) { r <- rec3; r$vectors <- x; qcall("mat_exp_eigen", r, 1) }, 1:9, "not a matrix"),
    list(function(x) { r <- rec3; r$vectors <- x; qcall("mat_exp_eigen", r, 1) }, matrix("a", 3, 3), "not compatible with CPLXSXP"),
    list(function(x) { r <- rec3; r["values"] <- list(x); qcall("mat_exp_eigen", r, 1) }, NULL, "not compatible with CPLXSXP"),
    # numeric vector
    list(function(x) qcall("trans_probs_all", list(rec3), list(x), list(NULL)), NULL, "not compatible with REALSXP"),
    list(function(x) qcall("trans_probs_all", list(rec3), list(x), list(NULL)), "a", "not compatible with REALSXP"),
    # integer vector and numeric row vector
    list(function(x) qcall("forwardback", list(), diag(2), x, c(0.5, 0.5)), NULL, "not compatible with INTSXP"),
    list(function(x) qcall("forwardback", list(), diag(2), 1L, x), list(1, 2), "not compatible with REALSXP"),
    # exact index
    list(function(x) qcall("trans_probs_all", list(rec3), list(1), list(x)), 1:2, "expecting a single value"),
    list(function(x) qcall("trans_probs_all", list(rec3), list(1), list(x)), "2", "not compatible with INTSXP"),
    # list argument
    list(function(x) qcall("eigen_decomp_list", x), new("externalptr"), "could not convert using R function : as.list")
  )
  for (case in cases) expect_call_error(case[[1]](case[[2]]), case[[3]])
})

test_that("accepted scalars are coerced as R coerces them", {
  p <- qcall("mat_exp_eigen", rec3, 1)
  expect_identical(qcall("mat_exp_eigen", rec3, 1L), p)
  expect_identical(qcall("mat_exp_eigen", rec3, TRUE), p)
  expect_identical(qcall("mat_exp_eigen", rec3, as.raw(1)), p)
  expect_warning(pc <- qcall("mat_exp_eigen", rec3, 1 + 2i), "imaginary parts discarded")
  expect_identical(pc, p)

  # Integer scalars truncate toward zero; NA stays NA and is out of range.
  m2 <- qcall("joint_mean_markov_rewards", 2L, 0.7, rec3)
  expect_identical(qcall("joint_mean_markov_rewards", 2.9, 0.7, rec3), m2)
  expect_call_error(qcall("joint_mean_markov_rewards", -0.9, 0.7, rec3), "Mat::operator(): out of bounds")
  expect_call_error(qcall("joint_mean_markov_rewards", NA_integer_, 0.7, rec3), "Mat::operator(): out of bounds")
  expect_call_error(qcall("joint_mean_markov_rewards", NaN, 0.7, rec3), "Mat::operator(): out of bounds")

  # Logical scalars: any non-zero value, NA included, is TRUE.
  for (x in list(TRUE, NA, 0.5, 2L, NA_real_)) {
    expect_equal(qcall("mat_exp_eigen", split_record(x), 0.3), uniformized2, tolerance = 1e-9)
  }
  for (x in list(FALSE, 0L, 0)) {
    expect_identical(qcall("mat_exp_eigen", split_record(x), 0.3), identity2)
  }
})

test_that("vectors take every element of any coercible value in column-major order", {
  times <- matrix(c(0.1, 0.2, 0.3, 0.4, 0.5, 0.6), 2)
  lists <- qcall("trans_probs_all", list(rec3), list(times), list(NULL))[[1]]
  expect_length(lists, 6)
  for (k in 1:6) expect_identical(lists[[k]], qcall("mat_exp_eigen", rec3, times[k]))
  # A non-list argument goes through as.list: each number is one subject.
  subjects <- qcall("trans_probs_all", list(rec3, rec3), c(0.1, 0.2), list(NULL, NULL))
  expect_length(subjects, 2)
  expect_identical(subjects[[2]][[1]], qcall("mat_exp_eigen", rec3, 0.2))
  # Exact indices are integer scalars: 3.7 counts as 3.
  expect_identical(qcall("trans_probs_all", list(rec3), list(c(1, 2, 3)), list(3.7)),
                   qcall("trans_probs_all", list(rec3), list(c(1, 2, 3)), list(3L)))
})

test_that("records are read by name: first match, byte for byte", {
  unnamed <- unname(rec3)
  expect_call_error(qcall("mat_exp_eigen", unnamed, 1), "index out of bounds")
  renamed <- rec3
  names(renamed)[names(renamed) == "rate"] <- "Rate"
  expect_call_error(qcall("test_joint_means", renamed), "index out of bounds")
  # Two elements named "rate": the first one is used.
  twice <- c(rec3, list(rate = matrix(0, 3, 3)))
  expect_identical(qcall("test_joint_means", twice), qcall("test_joint_means", rec3))
  twice_first <- c(list(rate = matrix(0, 3, 3)), rec3)
  twice_first$replicate <- TRUE
  expect_identical(qcall("mat_exp_eigen", twice_first, 1), diag(3))
  # The order of the elements does not matter.
  expect_identical(qcall("mat_exp_eigen", rev(rec3), 1), qcall("mat_exp_eigen", rec3, 1))
})

test_that("results carry only their dimensions", {
  p <- qcall("mat_exp_eigen", rec3, 1)
  expect_identical(attributes(p), list(dim = c(3L, 3L)))
  empty <- qcall("E_step_emission_init_all", list(), list(), 3L, 2L, 0L)
  expect_identical(names(empty), c("emission_array", "init_array"))
  expect_identical(dim(empty$emission_array), c(0L, 0L, 0L))
  expect_identical(dim(empty$init_array), c(3L, 0L))
  expect_identical(qcall("trans_probs_all", NULL, NULL, NULL), list())
})

test_that("a list position past the end is a clear error, not a read past the list", {
  expect_call_error(qcall("trans_probs_all", list(), list(1), list(NULL)),
                    "element 1 of argument 1 is missing: the list has 0 elements")
})

test_that("a symbol or a call given as a list argument is converted, never evaluated", {
  evaluated <- FALSE
  mark <- function() evaluated <<- TRUE
  expect_call_error(qcall("eigen_decomp_list", quote(mark())), "not a matrix")
  expect_false(evaluated)
  expect_call_error(qcall("eigen_decomp_list", quote(no_such_variable)), "not a matrix")
  expect_identical(qcall("trans_probs_all", quote(f), NULL, NULL), list())
})
