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
