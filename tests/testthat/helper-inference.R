# References for hidden-state inference, by enumerating every hidden path:
# slow, but free of any recursion or scaling.

# All k^n state sequences of length n, one per row, states 1-based.
hidden_paths <- function(k, n) {
  if (n == 0) return(matrix(integer(0), 1, 0))
  as.matrix(expand.grid(rep(list(seq_len(k)), n)))
}

# P(X_0 .. X_{n-1} = path, o_0 .. o_{n-1}) for each path (row), with the
# observation probabilities of the first n codes.
path_weights <- function(paths, trans, emission, codes, init) {
  apply(paths, 1, function(x) {
    w <- init[x[1]] * emission[x[1], codes[1]]
    for (t in seq_along(x)[-1]) w <- w * trans[[t - 1]][x[t - 1], x[t]] * emission[x[t], codes[t]]
    w
  })
}

# logalpha, logbeta, LL and the state posteriors of one subject.
brute_forwardback <- function(trans, emission, codes, init) {
  k <- length(init)
  n <- length(codes)
  logalpha <- logbeta <- post <- matrix(0, n, k)
  for (t in seq_len(n)) {
    prefix <- hidden_paths(k, t)
    w <- path_weights(prefix, trans, emission, codes, init)
    logalpha[t, ] <- log(vapply(seq_len(k), function(s) sum(w[prefix[, t] == s]), 0))
    for (s in seq_len(k)) {
      if (t == n) next
      # Paths that start in s at observation t: weight of what follows.
      rest <- hidden_paths(k, n - t)
      logbeta[t, s] <- log(sum(apply(rest, 1, function(x) {
        prev <- s
        w <- 1
        for (u in seq_along(x)) {
          w <- w * trans[[t + u - 1]][prev, x[u]] * emission[x[u], codes[t + u]]
          prev <- x[u]
        }
        w
      })))
    }
  }
  full <- hidden_paths(k, n)
  w <- path_weights(full, trans, emission, codes, init)
  for (t in seq_len(n)) post[t, ] <- vapply(seq_len(k), function(s) sum(w[full[, t] == s]), 0) / sum(w)
  list(logalpha = logalpha, logbeta = logbeta, LL = log(sum(w)), posterior = post)
}

# A subject: transition matrices exp(Q dt) over random intervals, a random
# emission matrix with rows summing to 1, codes and an initial distribution.
random_subject <- function(k, n, n_symbols, seed) {
  q <- random_rate_matrix(k, seed)
  set.seed(seed + 1000)
  dt <- runif(max(n - 1, 0), 0.2, 1.5)
  trans <- lapply(dt, function(d) expm::expm(q * d))
  e <- matrix(runif(k * n_symbols, 0.05, 1), k, n_symbols)
  e <- e / rowSums(e)
  init <- runif(k)
  list(trans = trans, emission = e, codes = sample.int(n_symbols, n, replace = TRUE),
       init = init / sum(init))
}
