# Divided differences of exp behind both integral kernels, on each side of
# the switch from the series to the quotients, for real and complex
# eigenvalues. With U = V = I and every rate 1, entry (a, b) of a jump-count
# moment is Re J(a, b) = Re t exp[t la, t lb], and entry (0, 2) of the joint
# moment of the jumps 0 to 1 and 1 to 2 is Re K(0, 1, 2) = Re t^2 exp[t l0,
# t l1, t l2].

# exp[x_1, .., x_k] by Opitz: the top-right entry of the exponential of the
# bidiagonal matrix with the points on its diagonal. A complex number a + bi
# acts as the real block [[a, -b], [b, a]], so expm of real matrices does.
opitz <- function(x) {
  k <- length(x)
  m <- matrix(0, 2 * k, 2 * k)
  for (i in seq_len(k)) {
    r <- 2 * i - 1
    m[r:(r + 1), r:(r + 1)] <- matrix(c(Re(x[i]), Im(x[i]), -Im(x[i]), Re(x[i])), 2, 2)
    if (i < k) m[r:(r + 1), (r + 2):(r + 3)] <- diag(2)
  }
  e <- expm::expm(m)[1:2, (2 * k - 1):(2 * k)]
  complex(real = e[1, 1], imaginary = e[2, 1])
}

diagonal_record <- function(lambda) {
  n <- length(lambda)
  list(values = matrix(as.complex(lambda), ncol = 1), invvectors = diag(n) + 0i, vectors = diag(n) + 0i,
       rate = matrix(1, n, n), replicate = FALSE)
}

# Scaled distances just inside, at and just past the switch, and far.
distances <- c(1e-13, 0.4, 1 - 1e-9, 1, 1 + 1e-9, 2.7)
directions <- c(1, -1i, exp(2i))

test_that("the first divided difference is right on both sides of the switch", {
  for (t in c(0.6, 2)) for (base in c(-0.8, 0.3 - 1.1i)) for (d in distances) for (w in directions) {
    lambda <- c(base, base + d * w / t)
    got <- qcall("joint_mean_markov_jumps", diagonal_record(lambda), unit_matrix(2, 1, 2), t)[1, 2]
    ref <- t * opitz(t * lambda)
    expect_lte(abs(got - Re(ref)), 1e-13 * Mod(ref), label = paste(t, base, d, w))
  }
})

test_that("the second divided difference is right on both sides of the switch", {
  # Pairs of the three points closer or farther than the switch, mixed.
  spreads <- rbind(c(1e-13, 2e-13), c(0.3, 0.9), c(0.5, 1 - 1e-9), c(1 - 1e-9, 1 + 1e-9), c(0.2, 1.4),
                   c(1 + 1e-9, 2.2), c(2.5, 5))
  for (t in c(0.6, 2)) for (base in c(-0.8, 0.3 - 1.1i)) for (k in seq_len(nrow(spreads))) for (w in directions) {
    lambda <- base + c(0, spreads[k, 1] * w, spreads[k, 2] * Conj(w)) / t
    got <- qcall("joint_trans_trans_times", t, 0L, 1L, 1L, 2L, 0L, diagonal_record(lambda), NULL)[1, 3, 1]
    ref <- t^2 * opitz(t * lambda)
    expect_lte(abs(got - Re(ref)), 1e-13 * Mod(ref), label = paste(t, base, toString(spreads[k, ]), w))
  }
})
