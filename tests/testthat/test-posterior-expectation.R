# get_mean: the posterior expectation of an additive statistic over one
# subject, against enumeration over hidden states and a separate pairwise
# posterior computation for subjects with a very small likelihood.

small_subject <- function() {
  q <- random_rate_matrix(3, 11)
  set.seed(12)
  emission <- matrix(runif(6), 3, 2)
  emission <- emission / rowSums(emission)
  lengths <- c(0.4, 1.3, 0.7)
  codes <- c(2L, 1L, 1L, 2L)
  init <- c(0.5, 0.3, 0.2)
  p <- transition_list_r(q, lengths)
  fb <- forward_backward_r(p, emission, codes, init)
  moments <- lapply(seq_along(lengths), function(k) matrix(runif(9), 3, 3))
  list(q = q, emission = emission, lengths = lengths, codes = codes, init = init, p = p,
       fb = fb, moments = moments)
}

call_get_mean <- function(s, moments = s$moments, codes = s$codes, la = s$fb$logalpha,
                          lb = s$fb$logbeta, ll = s$fb$LL, emission = s$emission)
  qcall("get_mean", moments, codes, la, lb, ll, emission)

test_that("get_mean agrees with enumeration over hidden states and ignores any common log shift", {
  s <- small_subject()
  ref <- brute_expectation(s$p, s$moments, s$emission, s$codes, s$init)
  got <- call_get_mean(s)
  expect_identical(attributes(got), NULL)
  expect_lt(abs(got - ref) / ref, 1e-12)
  # A constant added to logalpha and LL cancels, however far it pushes exp(LL).
  for (shift in c(-5000, -800, 700)) {
    expect_lt(abs(call_get_mean(s, la = s$fb$logalpha + shift, ll = s$fb$LL + shift) - ref) / ref,
              1e-12)
  }
})

# Pairwise posteriors from normalised forward and backward vectors, each
# pair normalised by its own sum: no log-likelihood involved.
pair_expectation_r <- function(p, moments, emission, codes, init) {
  n_obs <- length(codes)
  n <- length(init)
  alpha <- matrix(0, n_obs, n)
  beta <- matrix(1, n_obs, n)
  a <- init * emission[, codes[1]]
  alpha[1, ] <- a / sum(a)
  for (t in 2:n_obs) {
    a <- as.vector(alpha[t - 1, ] %*% p[[t - 1]]) * emission[, codes[t]]
    alpha[t, ] <- a / sum(a)
  }
  for (t in (n_obs - 1):1) {
    b <- as.vector(p[[t]] %*% (emission[, codes[t + 1]] * beta[t + 1, ]))
    beta[t, ] <- b / sum(b)
  }
  total <- 0
  for (k in 1:(n_obs - 1)) {
    xi <- outer(alpha[k, ], emission[, codes[k + 1]] * beta[k + 1, ]) * p[[k]]
    total <- total + sum(xi / sum(xi) * moments[[k]] / p[[k]])
  }
  total
}

test_that("a subject with a log-likelihood below -1000 gets its finite posterior expectation", {
  q <- matrix(c(-0.8, 0.8, 0.5, -0.5), 2, 2, byrow = TRUE)
  emission <- matrix(c(0.6, 0.3, 0.1, 0.1, 0.3, 0.6), 2, 3, byrow = TRUE)
  set.seed(3)
  n_obs <- 1200
  codes <- sample(1:3, n_obs, replace = TRUE)
  lengths <- runif(n_obs - 1, 0.2, 1.5)
  init <- c(0.5, 0.5)
  p <- transition_list_r(q, lengths)
  fb <- forward_backward_r(p, emission, codes, init)
  expect_lt(fb$LL, -1000)
  for (state in 1:2) {
    moments <- lapply(lengths, function(t) van_loan(q, unit_matrix(2, state, state), t))
    ref <- pair_expectation_r(p, moments, emission, codes, init)
    got <- qcall("get_mean", moments, codes, fb$logalpha, fb$logbeta, fb$LL, emission)
    expect_lt(abs(got - ref) / ref, 1e-9)
  }
  # The time in both states adds up to the observed span.
  rec <- make_record(q)
  durations <- qcall("dur_loop", list(fb), list(lengths), list(rec), list(codes), list(emission),
                     list(NULL), 2L, 1L)
  expect_lt(abs(sum(durations) - sum(lengths)) / sum(lengths), 1e-9)
})

test_that("get_mean edge cases: no interval, no state, extra or larger matrices", {
  s <- small_subject()
  ref <- brute_expectation(s$p, s$moments, s$emission, s$codes, s$init)
  big <- lapply(s$moments, function(m) cbind(rbind(m, 9), 9))
  one <- list(logalpha = s$fb$logalpha[1, , drop = FALSE], logbeta = s$fb$logbeta[1, , drop = FALSE])
  cases <- list(
    list(name = "one observation", args = list(s$moments, 2L, one$logalpha, one$logbeta, -2000, s$emission), value = 0),
    list(name = "one observation, no matrix", args = list(list(), 2L, one$logalpha, one$logbeta, s$fb$LL, s$emission), value = 0),
    list(name = "one observation, NULL list", args = list(NULL, 1L, one$logalpha, one$logbeta, -1e6, s$emission), value = 0),
    list(name = "no states", args = list(s$moments, s$codes, s$fb$logalpha, s$fb$logbeta, -2000, s$emission[0, , drop = FALSE]), value = 0),
    list(name = "extra elements ignored", args = list(c(s$moments, list("junk", NULL)), s$codes, s$fb$logalpha, s$fb$logbeta, s$fb$LL, s$emission), value = ref),
    list(name = "leading block of larger matrices", args = list(big, s$codes, s$fb$logalpha, s$fb$logbeta, s$fb$LL, s$emission), value = ref),
    list(name = "first code never read", args = list(s$moments, c(NA, s$codes[-1]), s$fb$logalpha, s$fb$logbeta, s$fb$LL, s$emission), value = ref),
    list(name = "wider logalpha", args = list(s$moments, s$codes, cbind(s$fb$logalpha, 5), rbind(s$fb$logbeta, 5), s$fb$LL, s$emission), value = ref)
  )
  for (case in cases) {
    got <- do.call(qcall, c("get_mean", case$args))
    expect_equal(got, case$value, tolerance = 1e-12, info = case$name)
  }
})

test_that("get_mean failures come in its conversion and term order", {
  s <- small_subject()
  la <- s$fb$logalpha
  lb <- s$fb$logbeta
  m <- s$moments
  cases <- list(
    list(args = list(m, s$codes, la, lb, c(1, 2), s$emission), message = "expecting a single value"),
    list(args = list(m, s$codes, "x", lb, "y", s$emission), message = "not compatible with REALSXP"),
    list(args = list(new("externalptr"), s$codes, la, lb, 1, 1:3), message = "could not convert using R function : as.list"),
    list(args = list(m, s$codes, la, lb, 1, 1:3), message = "not a matrix"),
    list(args = list(m, "a", la, 1:3, 1, s$emission), message = "not a matrix"),
    list(args = list(m, "a", la, lb, 1, s$emission), message = "not compatible with INTSXP"),
    list(args = list(c(list(1:3), m[-1]), s$codes, la, lb, 1, s$emission), message = "not a matrix"),
    list(args = list(list(m[[1]], 1:3, m[[3]]), s$codes, la, lb, 1, s$emission), message = "not a matrix"),
    list(args = list(array(unlist(m), c(3, 3, 3)), s$codes, la, lb, 1, s$emission), message = "not a matrix"),
    list(args = list(m[1:2], s$codes, la, lb, 1, s$emission), message = "element 3 of argument 1 is missing: the list has 2 elements"),
    list(args = list(list(), s$codes, la, lb, 1, s$emission), message = "element 1 of argument 1 is missing: the list has 0 elements"),
    list(args = list(m, integer(0), la, lb, 1, s$emission), message = "Mat::operator(): out of bounds"),
    list(args = list(lapply(m, function(x) x[1:2, ]), s$codes, la, lb, 1, s$emission), message = "Mat::operator(): out of bounds"),
    list(args = list(m, s$codes, la[1:2, ], lb, 1, s$emission), message = "Mat::operator(): out of bounds"),
    list(args = list(m, s$codes, la, lb[, 1:2], 1, s$emission), message = "Mat::operator(): out of bounds")
  )
  for (code in list(0L, -1L, NA_integer_, 3L)) {
    codes <- s$codes
    codes[3] <- code
    cases[[length(cases) + 1]] <- list(args = list(m, codes, la, lb, 1, s$emission),
                                       message = "Mat::operator(): out of bounds")
  }
  for (case in cases) expect_call_error(do.call(qcall, c("get_mean", case$args), quote = TRUE), case$message)
})
