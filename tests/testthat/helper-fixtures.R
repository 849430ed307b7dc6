# Shared fixtures: calling the library, exact failure checks, rate matrices
# and records, and the independent references (matrix exponentials of
# block matrices) that kernel results are checked against.

qcall <- function(name, ...) .Call(name, ..., PACKAGE = "quorel")

# Messages of the matrix layer are also written to the console as
# "\nerror: <message>\n\n"; conversion and lookup failures are silent.
matrix_layer_message <- function(message) {
  grepl("^(Mat::|Cube::|max\\(|inv\\(|eig_gen|sort\\(|diagview|arma::)", message) ||
    grepl(": incompatible matrix dimensions: ", message, fixed = TRUE)
}

# The call's error message and what it wrote to the console.
call_failure <- function(expr) {
  message <- NA_character_
  console <- utils::capture.output(
    message <- tryCatch({ force(expr); NA_character_ }, error = conditionMessage))
  list(message = message, console = console)
}

# The whole message must match, and the console line must be there exactly
# when the failure is one of the matrix layer.
expect_call_error <- function(expr, message) {
  got <- call_failure(expr)
  expect_identical(got$message, message)
  expected_console <- if (matrix_layer_message(message)) c("", paste0("error: ", message), "") else character(0)
  expect_identical(got$console, expected_console)
}

# A random generator: off-diagonal rates in (0.1, 2), rows summing to 0.
random_rate_matrix <- function(n, seed) {
  set.seed(seed)
  q <- matrix(runif(n * n, 0.1, 2), n, n)
  diag(q) <- 0
  diag(q) <- -rowSums(q)
  q
}

# The complete graph on n states with every rate equal to r: its
# eigenvalues are 0 and -n r (n - 1 times), so LAPACK returns repeated
# eigenvalues a few bits apart.
equal_rate_matrix <- function(n, r) {
  q <- matrix(r, n, n)
  diag(q) <- -(n - 1) * r
  q
}

# Spectral records built by the library.
make_record <- function(q, replicate = FALSE) {
  rec <- qcall("eigen_decomp_list", list(q))[[1]]
  rec$replicate <- replicate
  rec
}

# A record assembled in R from given pieces (for inconsistent or edge
# records); elements are named as the library names them.
record_of <- function(rate, values, vectors, invvectors = solve(vectors), replicate = FALSE) {
  list(values = matrix(as.complex(values), ncol = 1), invvectors = invvectors + 0i,
       vectors = vectors + 0i, rate = rate, replicate = replicate)
}

# Van Loan: the top-right block of expm(t [[Q, B], [0, Q]]) is the integral
# over (0, t) of exp(Qs) B exp(Q(t - s)) ds.
van_loan <- function(q, b, t) {
  n <- nrow(q)
  z <- matrix(0, n, n)
  big <- rbind(cbind(q, b), cbind(z, q))
  expm::expm(big * t)[1:n, (n + 1):(2 * n)]
}

# Three blocks: the top-right block of expm(t [[Q, B1, 0], [0, Q, B2],
# [0, 0, Q]]) is the double integral over 0 < u < s < t of
# exp(Qu) B1 exp(Q(s - u)) B2 exp(Q(t - s)).
van_loan3 <- function(q, b1, b2, t) {
  n <- nrow(q)
  z <- matrix(0, n, n)
  big <- rbind(cbind(q, b1, z), cbind(z, q, b2), cbind(z, z, q))
  expm::expm(big * t)[1:n, (2 * n + 1):(3 * n)]
}

# e_a e_b^T, n x n (states 1-based).
unit_matrix <- function(n, a, b) {
  m <- matrix(0, n, n)
  m[a, b] <- 1
  m
}

# Largest absolute difference relative to the largest reference entry.
rel_err <- function(x, ref) max(abs(x - ref)) / max(abs(ref), .Machine$double.xmin)
