# Fixtures of the long-interval uniformization tests.

# Generators for long intervals, each with the stationary distribution
# (NULL where the chain has more than one): the record of each gives its
# zero eigenvalue as an exact zero, or nearly so, so that the spectral
# route stays a sound reference for large t.
long_interval_generators <- function() {
  even <- rbind(c(-3, 1, 2), c(1, -2, 1), c(2, 2, -4))
  base <- rbind(c(-1, 0.6, 0.4), c(0.5, -1.2, 0.7), c(0.3, 0.9, -1.2))
  list(
    even = even,
    fast = base * 1e6,                  # every rate large: mu t huge, t small
    stiff = base * c(1e6, 1, 1),        # one fast state beside slow ones
    two = rbind(c(-2, 2), c(1, -1)),
    absorbing = rbind(c(-1, 0.5, 0.5), c(0.25, -0.5, 0.25), c(0, 0, 0))
  )
}

# pi Q = 0 with the entries of pi summing to 1, for an irreducible Q.
stationary_distribution <- function(q) {
  n <- nrow(q)
  a <- t(q)
  a[n, ] <- 1
  solve(a, c(rep(0, n - 1), 1))
}

# The spectral route is a reference at t only while the record's eigenvalue
# nearest zero, which is zero up to rounding, cannot move exp(lambda t).
spectral_sound <- function(rec, t) min(abs(rec$values)) * t < 1e-13

# Off-diagonal weights 1: Q % W is the jump-rate part of Q.
all_jumps <- function(n) {
  w <- matrix(1, n, n)
  diag(w) <- 0
  w
}
