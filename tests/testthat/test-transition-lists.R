# Q with its diagonal set to zero.
off_diagonal <- function(q) { diag(q) <- 0; q }

test_that("every interval gets P(t) on both routes, subject by subject", {
  q1 <- random_rate_matrix(3, 21)
  q2 <- random_rate_matrix(2, 22)
  times <- list(c(0.3, 1, 2.5), 0.7, numeric(0))
  for (replicate in c(FALSE, TRUE)) {
    recs <- list(make_record(q1, replicate), make_record(q2, replicate), make_record(q1, replicate))
    out <- qcall("trans_probs_all", recs, times, list(NULL, NULL, NULL))
    expect_length(out, 3)
    expect_null(attributes(out))
    for (i in 1:3) {
      expect_length(out[[i]], length(times[[i]]))
      q <- recs[[i]]$rate
      for (k in seq_along(times[[i]])) {
        expect_identical(names(attributes(out[[i]][[k]])), "dim")
        expect_lt(rel_err(out[[i]][[k]], expm::expm(q * times[[i]][k])), 2e-9)
      }
    }
  }
})

test_that("the exact index replaces the matrix of the interval it ends", {
  q <- random_rate_matrix(3, 23)
  times <- c(0.4, 1.1, 0.2)
  plain <- lapply(times, function(t) expm::expm(q * t))
  exact_at <- function(k) { p <- plain; p[[k]] <- p[[k]] %*% off_diagonal(q); p }
  cases <- list(
    list(NULL, plain), list(0L, plain), list(1L, plain), list(-3L, plain), list(NA_integer_, plain),
    list(NA, plain), list(2L, exact_at(1)), list(3, exact_at(2)), list(3.7, exact_at(2)),
    list(4L, exact_at(3)), list(TRUE, plain))
  for (replicate in c(FALSE, TRUE)) {
    rec <- make_record(q, replicate)
    for (cs in cases) {
      out <- qcall("trans_probs_all", list(rec), list(times), list(cs[[1]]))[[1]]
      expect_length(out, 3)
      for (k in 1:3) expect_lt(rel_err(out[[k]], cs[[2]][[k]]), 2e-9)
    }
  }
  # A double beyond the int range is NA, with R's coercion warning.
  expect_warning(out <- qcall("trans_probs_all", list(make_record(q)), list(times), list(1e10))[[1]],
                 "NAs introduced by coercion to integer range")
  for (k in 1:3) expect_lt(rel_err(out[[k]], plain[[k]]), 2e-9)
})

test_that("two states: the exact element is (b P_i1, a P_i0)", {
  a <- 0.6; b <- 1.4; t <- 0.9
  q <- rbind(c(-a, a), c(b, -b))
  p <- expm::expm(q * t)
  out <- qcall("trans_probs_all", list(make_record(q)), list(c(t, 2)), list(2L))[[1]]
  expect_equal(out[[1]], cbind(b * p[, 2], a * p[, 1]), tolerance = 1e-12)
  expect_equal(out[[2]], expm::expm(q * 2), tolerance = 1e-12)
})

test_that("the exact element uses \"rate\" on both routes", {
  q1 <- random_rate_matrix(3, 24)
  q2 <- random_rate_matrix(3, 25)
  for (cs in list(list(TRUE, q1), list(FALSE, q2))) {
    out <- qcall("trans_probs_all", list(split_record(q1, q2, cs[[1]])), list(0.8), list(2L))[[1]]
    expect_lt(rel_err(out[[1]], expm::expm(cs[[2]] * 0.8) %*% off_diagonal(q1)), 2e-9)
  }
})

test_that("empty inputs give empty lists without reading the rest", {
  expect_identical(qcall("trans_probs_all", NULL, NULL, NULL), list())
  expect_identical(qcall("trans_probs_all", "not read", list(), "not read"), list())
  # No interval and no exact entry: the record is not looked at.
  expect_identical(qcall("trans_probs_all", list(list()), list(numeric(0)), list(NULL)), list(list()))
})

test_that("a plain vector of lengths is one subject per number", {
  rec <- make_record(random_rate_matrix(2, 26))
  out <- qcall("trans_probs_all", list(rec, rec), c(0.5, 2), list(NULL, 2L))
  expect_length(out, 2)
  expect_lt(rel_err(out[[1]][[1]], expm::expm(rec$rate * 0.5)), 1e-12)
  expect_lt(rel_err(out[[2]][[1]], expm::expm(rec$rate * 2) %*% off_diagonal(rec$rate)), 1e-12)
})

test_that("failures come in the order the subjects are read", {
  q <- random_rate_matrix(3, 27)
  rec <- make_record(q)
  old <- qcall("eigen_decomp_list_old", list(q))[[1]]
  as_list_message <- "could not convert using R function : as.list"
  cases <- list(
    list(list(new("externalptr"), list("a"), list(NULL)), as_list_message),
    list(list(list(rec), new("externalptr"), list(NULL)), as_list_message),
    list(list(list(rec), list(1), new("externalptr")), as_list_message),
    list(list(list(rec), list(NULL), list("a")), "not compatible with REALSXP"),
    list(list(list(rec), list("1"), list(NULL)), "not compatible with REALSXP"),
    list(list(list(new("externalptr")), list(1), list(c(2, 3))), "expecting a single value"),
    list(list(list(new("externalptr")), list(1), list("2")), "not compatible with INTSXP"),
    list(list(list(new("externalptr")), list(1), list(2L)), as_list_message),
    list(list(list(old), list(1), list(NULL)), "index out of bounds"),
    list(list(list(modify_record(rec, vectors = NULL)), list(1), list(NULL)), "index out of bounds"),
    list(list(list(rec), list(numeric(0)), list(2L)),
         "exact_index 2 is past the subject's last observation (observation 1)"),
    list(list(list(rec), list(c(1, 2)), list(4L)),
         "exact_index 4 is past the subject's last observation (observation 3)"),
    list(list(list(modify_record(rec, rate = NULL)), list(numeric(0)), list(2L)), "index out of bounds"),
    list(list(list(modify_record(rec, rate = q[, 1:2])), list(1), list(2L)),
         "diagview: given object has incompatible size"),
    list(list(list(modify_record(rec, rate = q[1:2, ])), list(1), list(2L)),
         "matrix multiplication: incompatible matrix dimensions: 3x3 and 2x3"),
    list(list(list(modify_record(rec, rate = "a")), list(1), list(2L)), "not a matrix"),
    list(list(list(rec), list(1, 2), list(NULL)),
         "element 2 of argument 3 is missing: the list has 1 element"),
    list(list(list(rec), list(1, 2), list(NULL, NULL)),
         "element 2 of argument 1 is missing: the list has 1 element"),
    list(list(list(), list(1), list()),
         "element 1 of argument 3 is missing: the list has 0 elements"),
    list(list(list(rec, old), list(1, 1), list(NULL, NULL)), "index out of bounds")
  )
  for (cs in cases) expect_call_error(do.call(qcall, c("trans_probs_all", cs[[1]]), quote = TRUE), cs[[2]])
})

# A symmetric generator: real eigenvalues and eigenvectors, so the record's
# complex elements can also be stored as doubles without changing a number.
real_spectrum_rate <- rbind(c(-3, 1, 2), c(1, -2, 1), c(2, 1, -3))

# The same numbers stored so that one element needs a coercion when it is
# read: such a record takes the plain path, interval by interval.
coerced_twins <- list(
  vectors = function(r) { r$vectors <- Re(r$vectors); r },
  invvectors = function(r) { r$invvectors <- Re(r$invvectors); r },
  values = function(r) { r$values <- Re(r$values); r },
  rate = function(r) { storage.mode(r$rate) <- "integer"; r },
  replicate = function(r) { r$replicate <- as.integer(r$replicate); r },
  pairlist = function(r) as.pairlist(r)
)

test_that("shared records and repeated lengths give the plain path's numbers", {
  q <- real_spectrum_rate
  spectral <- make_record(q, FALSE)
  uniformized <- make_record(q, TRUE)
  # Passes the check narrowly: extra and repeated names (the first counts),
  # values without "dim", replicate NA (uniformization).
  narrow <- c(spectral, list(extra = "x", rate = "not read"))
  narrow$values <- as.vector(narrow$values)
  narrow_na <- uniformized
  narrow_na$replicate <- NA
  times <- list(c(0.5, 1, 0.5, 2, 1), c(1, 0.5), 0.5, numeric(0), c(2, 2, 2), c(0.5, 1))
  exact <- list(NULL, 2L, 2L, NULL, 4L, 3L)
  forms <- list(
    shared = rep(list(spectral), 6),
    mixed = list(spectral, uniformized, spectral, uniformized, uniformized, narrow),
    not_shared = lapply(1:6, function(i) make_record(q, i %% 2 == 0)),
    narrow = list(narrow, narrow_na, narrow, narrow_na, narrow, narrow_na)
  )
  for (form in names(forms)) {
    records <- forms[[form]]
    fast <- qcall("trans_probs_all", records, times, exact)
    for (twin in names(coerced_twins)) {
      plain <- qcall("trans_probs_all", lapply(records, coerced_twins[[twin]]), times, exact)
      expect_identical(fast, plain, info = paste(form, twin))
    }
    # Half of the subjects on each path.
    half <- records
    half[c(2, 5)] <- lapply(half[c(2, 5)], coerced_twins$values)
    expect_identical(qcall("trans_probs_all", half, times, exact), fast, info = form)
  }
  # A repeated length keeps P(t) in the other elements of the exact one's length.
  p <- expm::expm(q)
  out <- qcall("trans_probs_all", list(spectral, uniformized), list(c(1, 1, 1), c(1, 1, 1)), list(3L, 2L))
  expect_lt(rel_err(out[[1]][[2]], p %*% off_diagonal(q)), 2e-9)
  expect_lt(rel_err(out[[2]][[1]], p %*% off_diagonal(q)), 2e-9)
  for (k in c(1, 3)) expect_lt(rel_err(out[[1]][[k]], p), 2e-9)
  for (k in 2:3) expect_lt(rel_err(out[[2]][[k]], p), 2e-9)
})

test_that("failures and warnings are the plain path's on shared records", {
  rec <- make_record(real_spectrum_rate)
  twin <- coerced_twins$vectors(rec)
  cases <- list(
    list(list(numeric(0)), list(2L), "exact_index 2 is past the subject's last observation (observation 1)"),
    list(list(c(1, 1), 2), list(NULL, 4L), "exact_index 4 is past the subject's last observation (observation 2)"),
    list(list(1, 1), list(NULL), "element 2 of argument 3 is missing: the list has 1 element")
  )
  for (cs in cases) for (r in list(rec, twin))
    expect_call_error(qcall("trans_probs_all", rep(list(r), 2), cs[[1]], cs[[2]]), cs[[3]])
  # A complex "rate" warns at each conversion: once per interval and once
  # more for the exact element, as each interval reads the record afresh.
  noisy <- rec
  noisy$rate <- noisy$rate + 1e-300i
  warned <- 0
  out <- withCallingHandlers(
    qcall("trans_probs_all", list(noisy, noisy), list(c(1, 2), 1), list(2L, NULL)),
    warning = function(w) {
      expect_match(conditionMessage(w), "imaginary parts discarded")
      warned <<- warned + 1
      invokeRestart("muffleWarning")
    })
  expect_identical(warned, 4)
  expect_identical(out, qcall("trans_probs_all", list(rec, rec), list(c(1, 2), 1), list(2L, NULL)))
})
