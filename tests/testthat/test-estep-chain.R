# The calls of one E-step fed into each other: records, transition lists
# and forward-backward results made by the package give the same expected
# durations and counts as the same subjects built in R.

test_that("dur_loop and trans_loop accept the package's own forward-backward results", {
  mod <- absorbing_model()
  subjects <- list(
    list(lengths = c(0.5, 1.2, 0.8), codes = c(1L, 2L, 2L, 1L), exact = NULL),
    list(lengths = c(0.7, 1.5, 0.4), codes = c(2L, 1L, 3L, 3L), exact = 3L),
    list(lengths = numeric(0), codes = 2L, exact = NULL)
  )
  n <- length(subjects)
  lengths <- lapply(subjects, `[[`, "lengths")
  codes <- lapply(subjects, `[[`, "codes")
  exact <- lapply(subjects, function(s) s$exact)
  emissions <- rep(list(mod$emission), n)
  records <- rep(qcall("eigen_decomp_list", list(mod$q)), n)
  transitions <- qcall("trans_probs_all", records, lengths, exact)
  fb <- qcall("likelihood_list", transitions, emissions, rep(list(mod$init), n), codes)
  fb_r <- lapply(subjects, function(s)
    forward_backward_r(transition_list_r(mod$q, s$lengths, s$exact), mod$emission, s$codes, mod$init))
  pairs <- cbind(c(1L, 2L, 2L, 1L), c(2L, 1L, 3L, 3L))
  for (call in list(
    function(f) qcall("dur_loop", f, lengths, records, codes, emissions, exact, 3L, 3L),
    function(f) qcall("trans_loop", f, lengths, records, codes, emissions, exact, 3L, 3L, pairs))) {
    got <- call(fb)
    ref <- call(fb_r)
    expect_lt(max(abs(got - ref)), 1e-10)
    expect_identical(dim(got), dim(ref))
  }
})
