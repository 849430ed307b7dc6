# Fixtures of the rate-matrix kernel tests.

# The same record with some elements replaced (NULL removes one).
modify_record <- function(rec, ...) utils::modifyList(rec, list(...), keep.null = FALSE)

# A record whose spectral elements describe q_spectral while "rate" is
# q_rate: the path taken shows in which of the two the result belongs to.
split_record <- function(q_rate, q_spectral, replicate) {
  rec <- make_record(q_spectral, replicate)
  rec$rate <- q_rate
  rec
}

# A generator whose fastest state leaves at rate `fast`: mu = fast, so a
# time t gives the uniformization series mu t = fast t.
fast_exit_matrix <- function(fast) {
  q <- rbind(c(-fast, 0.6 * fast, 0.4 * fast),
             c(0.5, -1.2, 0.7),
             c(0.3, 0.9, -1.2))
  q
}

# What uniformization may leave out. R = I + Q / mu is stochastic, so each
# entry of M_(k-1) is at most k ||B|| / mu (||B|| the largest absolute row
# sum); the series stops after the first K with x P(N > K) <= 1e-7, and the
# terms past K then weigh at most ||B|| t P(N >= K).
truncation_bound <- function(b, q, t) {
  b <- as.matrix(b)
  x <- max(-diag(q)) * t
  k <- 1
  while (x * ppois(k, x, lower.tail = FALSE) > 1e-7) k <- k + 1
  1.01 * max(rowSums(abs(b))) * t * ppois(k - 1, x, lower.tail = FALSE) + 1e-12
}

# Spectral results agree to rounding; uniformized ones to their truncation.
expect_close <- function(got, ref, uniformized, b, q, t) {
  if (uniformized) expect_lt(max(abs(got - ref)), truncation_bound(b, q, t))
  else expect_lt(rel_err(got, ref), 1e-9)
}
