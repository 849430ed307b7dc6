# References for the joint second moments, from Van Loan block matrices.
# States are 0-based, as in the second-moment entry points.

# Time in state s: the event matrix e_s e_s^T.
occupancy <- function(q, s) unit_matrix(nrow(q), s + 1, s + 1)

# Jumps from k to l: the rate-weighted event matrix q(k, l) e_k e_l^T.
jumps <- function(q, k, l) q * unit_matrix(nrow(q), k + 1, l + 1)

# E[S1 S2 1{X_t = j} | X_0 = i] for two statistics with event matrices b1
# and b2: the double integral in both orders.
both_orders <- function(q, b1, b2, t) van_loan3(q, b1, b2, t) + van_loan3(q, b2, b1, t)

ref_dur_dur <- function(q, s1, s2, t) both_orders(q, occupancy(q, s1), occupancy(q, s2), t)

ref_dur_trans <- function(q, s, k, l, t) both_orders(q, occupancy(q, s), jumps(q, k, l), t)

# Counting the same jump twice adds its first moment (N^2 = N(N - 1) + N).
ref_trans_trans <- function(q, k1, l1, k2, l2, t) {
  m <- both_orders(q, jumps(q, k1, l1), jumps(q, k2, l2), t)
  if (k1 == k2 && l1 == l2) m <- m + van_loan(q, jumps(q, k1, l1), t)
  m
}

# The rates into c (column c of Q, zero elsewhere), and column p of k alone.
rates_into <- function(q, c) { z <- 0 * q; z[, c + 1] <- q[, c + 1]; z }
column_alone <- function(k, p) { z <- 0 * k; z[, p + 1] <- k[, p + 1]; z }

# Exact-entry forms: the moment of the path up to the final jump into c,
# times that jump's rate; when the final jump is itself counted, the other
# statistic's first moment (or P(t)) taken from the jump's source.
ref_dur_dur_exact <- function(q, s1, s2, c, t) {
  if (c %in% c(s1, s2)) return(0 * q)
  ref_dur_dur(q, s1, s2, t) %*% rates_into(q, c)
}

ref_dur_trans_exact <- function(q, s, k, l, c, t) {
  if (c == k || c == s) return(0 * q)
  if (c == l) return(column_alone(van_loan(q, occupancy(q, s), t), k) %*% rates_into(q, c))
  ref_dur_trans(q, s, k, l, t) %*% rates_into(q, c)
}

ref_trans_trans_exact <- function(q, k1, l1, k2, l2, c, t) {
  z <- rates_into(q, c)
  if (c == k1 || c == k2) return(0 * q)
  if (c != l1 && c != l2) return(ref_trans_trans(q, k1, l1, k2, l2, t) %*% z)
  if (c == l1 && c != l2) return(column_alone(van_loan(q, jumps(q, k2, l2), t), k1) %*% z)
  if (c == l2 && c != l1) return(column_alone(van_loan(q, jumps(q, k1, l1), t), k2) %*% z)
  if (k1 == k2) return(column_alone(expm::expm(q * t), k1) %*% z)
  0 * q
}

# One driver call per kind, with states 0-based and the kind's own argument
# order; `states` holds the kind's states in the order of the references.
second_moment_call <- function(kind, times, states, record, exact_state = 0L, exact_index = NULL) {
  s <- as.integer(states)
  switch(kind,
    dur_dur = qcall("joint_dur_dur_times", times, s[2], s[1], exact_state, record, exact_index),
    dur_trans = qcall("joint_trans_dur_times", times, s[1], s[2], s[3], exact_state, record, exact_index),
    trans_trans = qcall("joint_trans_trans_times", times, s[1], s[2], s[3], s[4], exact_state, record,
                        exact_index))
}

second_moment_ref <- function(kind, q, states, t) {
  switch(kind,
    dur_dur = ref_dur_dur(q, states[1], states[2], t),
    dur_trans = ref_dur_trans(q, states[1], states[2], states[3], t),
    trans_trans = ref_trans_trans(q, states[1], states[2], states[3], states[4], t))
}

second_moment_exact_ref <- function(kind, q, states, c, t) {
  switch(kind,
    dur_dur = ref_dur_dur_exact(q, states[1], states[2], c, t),
    dur_trans = ref_dur_trans_exact(q, states[1], states[2], states[3], c, t),
    trans_trans = ref_trans_trans_exact(q, states[1], states[2], states[3], states[4], c, t))
}

# Every kind on every choice of its states, for an n-state chain.
all_state_choices <- function(n) {
  grid <- function(k) as.matrix(expand.grid(rep(list(seq_len(n) - 1L), k)))
  list(dur_dur = grid(2), dur_trans = grid(3), trans_trans = grid(4))
}

# The same record stored so that reading it needs a coercion, which sends
# the second moments entry by entry through the double-integral kernel:
# the eigenvectors as doubles (for a chain whose eigenvectors are real), or
# "rate" as integers (for a generator with integer rates). The values read
# are the same either way.
with_real_vectors <- function(rec) {
  stopifnot(all(Im(rec$vectors) == 0))
  rec$vectors <- Re(rec$vectors)
  rec
}
with_integer_rate <- function(rec) {
  stopifnot(all(rec$rate == round(rec$rate)))
  storage.mode(rec$rate) <- "integer"
  rec
}

# A birth-death chain: real eigenvalues and real eigenvectors.
birth_death_matrix <- function(n, up, down) {
  q <- matrix(0, n, n)
  for (i in seq_len(n - 1)) {
    q[i, i + 1] <- up[i]
    q[i + 1, i] <- down[i]
  }
  diag(q) <- -rowSums(q)
  q
}
