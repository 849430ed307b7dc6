# Fixtures for the expected path statistics: subjects built in R, with their
# transition matrices from expm, forward-backward quantities from a plain
# scaled recursion, and a brute-force posterior expectation that enumerates
# every sequence of hidden states at the observation times.

# P(t_k) for each interval; the interval that ends at 1-based observation
# `exact` is P(t) Q0, the density of a jump into each state at its end.
transition_list_r <- function(q, lengths, exact = NULL) {
  p <- lapply(lengths, function(t) expm::expm(q * t))
  if (!is.null(exact)) {
    q0 <- q
    diag(q0) <- 0
    p[[exact - 1]] <- p[[exact - 1]] %*% q0
  }
  p
}

# logalpha, logbeta and LL as a forwardback record, by a scaled recursion
# that keeps its own log scale per row.
forward_backward_r <- function(p, emission, codes, init) {
  n_obs <- length(codes)
  n <- length(init)
  la <- lb <- matrix(0, n_obs, n)
  a <- init * emission[, codes[1]]
  scale <- 0
  for (t in seq_len(n_obs)) {
    if (t > 1) a <- as.vector(a %*% p[[t - 1]]) * emission[, codes[t]]
    s <- sum(a)
    a <- a / s
    scale <- scale + log(s)
    la[t, ] <- log(a) + scale
  }
  b <- rep(1, n)
  bscale <- 0
  if (n_obs > 1) for (t in (n_obs - 1):1) {
    b <- as.vector(p[[t]] %*% (emission[, codes[t + 1]] * b))
    s <- sum(b)
    b <- b / s
    bscale <- bscale + log(s)
    lb[t, ] <- log(b) + bscale
  }
  list(logalpha = la, logbeta = lb, LL = scale)
}

# E[sum over intervals of the statistic | observations] by enumeration:
# for each interval k in turn, its transition matrix is replaced by its
# moment matrix in the joint probability of hidden path and observations.
brute_expectation <- function(p, moments, emission, codes, init) {
  n_obs <- length(codes)
  n <- length(init)
  paths <- as.matrix(expand.grid(rep(list(seq_len(n)), n_obs)))
  joint <- function(x, k) {
    v <- init[x[1]] * emission[x[1], codes[1]]
    for (l in seq_len(n_obs - 1)) {
      step <- if (identical(l, k)) moments[[l]] else p[[l]]
      v <- v * step[x[l], x[l + 1]] * emission[x[l + 1], codes[l + 1]]
    }
    v
  }
  lik <- sum(apply(paths, 1, joint, k = 0L))
  total <- 0
  for (k in seq_len(n_obs - 1)) total <- total + sum(apply(paths, 1, joint, k = k))
  total / lik
}

# The exact-entry rates for state a: zero except column a, which is
# column a of Q with its diagonal entry.
exact_entry_rates_r <- function(q, a) {
  w <- matrix(0, nrow(q), ncol(q))
  w[, a] <- q[, a]
  w
}

# A model with an absorbing last state that alone emits the last symbol.
absorbing_model <- function() {
  q <- matrix(c(-1.1, 0.6, 0.5,
                0.4, -0.9, 0.5,
                0, 0, 0), 3, 3, byrow = TRUE)
  emission <- matrix(c(0.7, 0.3, 0,
                       0.2, 0.8, 0,
                       0, 0, 1), 3, 3, byrow = TRUE)
  list(q = q, emission = emission, init = c(0.6, 0.4, 0))
}

# A cohort of the absorbing model from per-subject descriptions (interval
# lengths, codes, exact index), with each subject's transition list and
# forward-backward record computed in R.
absorbing_cohort <- function(subjects) {
  mod <- absorbing_model()
  for (k in seq_along(subjects)) {
    s <- subjects[[k]]
    s$p <- transition_list_r(mod$q, s$lengths, s$exact)
    s$fb <- forward_backward_r(s$p, mod$emission, s$codes, mod$init)
    subjects[[k]] <- s
  }
  c(mod, list(rec = make_record(mod$q), subjects = subjects))
}
