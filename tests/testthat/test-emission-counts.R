# E-step counts: posterior state probabilities at each observation, summed
# per observed symbol, against posteriors from sums over all hidden paths.

# Records built in R from the path sums, so that the counts are checked
# independently of the library's forward-backward.
brute_record <- function(s) {
  ref <- brute_forwardback(s$trans, s$emission, s$codes, s$init)
  list(logalpha = ref$logalpha, logbeta = ref$logbeta, LL = ref$LL)
}

reference_counts <- function(s, codes, n_symbols) {
  post <- brute_forwardback(s$trans, s$emission, s$codes, s$init)$posterior
  counted <- vapply(seq_len(n_symbols), function(sym) {
    colSums(post[!is.na(codes) & codes == sym, , drop = FALSE])
  }, numeric(ncol(post)))
  list(emission = matrix(counted, ncol(post), n_symbols), init = post[1, ])
}

test_that("emission and initial-state counts match path-sum posteriors", {
  subjects <- list(random_subject(3, 4, 3, seed = 61), random_subject(3, 1, 3, seed = 62),
                   random_subject(3, 5, 3, seed = 63))
  # Codes outside 1 .. n_symbols count under no symbol; symbol 3 never occurs
  # in subject 1's counted codes.
  counted_codes <- list(replace(subjects[[1]]$codes, 4, NA), subjects[[2]]$codes,
                        replace(subjects[[3]]$codes, c(2, 5), c(0L, 4L)))
  counted_codes[[1]][counted_codes[[1]] == 3] <- -1L
  recs <- lapply(subjects, brute_record)
  from_library <- qcall("likelihood_list", lapply(subjects, `[[`, "trans"),
                        lapply(subjects, `[[`, "emission"), lapply(subjects, `[[`, "init"),
                        lapply(subjects, `[[`, "codes"))
  for (records in list(recs, from_library)) {
    out <- qcall("E_step_emission_init_all", records, counted_codes, 3L, 3L, 3L)
    expect_identical(names(out), c("emission_array", "init_array"))
    expect_identical(attributes(out$emission_array), list(dim = c(3L, 3L, 3L)))
    expect_identical(attributes(out$init_array), list(dim = c(3L, 3L)))
    for (i in seq_along(subjects)) {
      ref <- reference_counts(subjects[[i]], counted_codes[[i]], 3)
      expect_equal(out$emission_array[, , i], ref$emission, tolerance = 1e-12)
      expect_equal(out$init_array[, i], ref$init, tolerance = 1e-12)
    }
    expect_identical(out$emission_array[, 3, 1], c(0, 0, 0))
    expect_equal(sum(out$emission_array[, , 3]), 3, tolerance = 1e-12)
  }
  # Fewer symbols counted than occur: only codes 1 .. n_symbols are counted.
  two <- qcall("E_step_emission_init_all", recs[1], list(subjects[[1]]$codes), 3L, 2L, 1L)
  expect_equal(two$emission_array[, , 1], reference_counts(subjects[[1]], subjects[[1]]$codes, 2)$emission,
               tolerance = 1e-12)
  # Elements past n_subjects are not read.
  one <- qcall("E_step_emission_init_all", c(recs[1], "junk"), c(counted_codes[1], NA), 3L, 3L, 1L)
  expect_identical(dim(one$emission_array), c(3L, 3L, 1L))
})

test_that("no subjects gives empty arrays without reading the lists", {
  out <- qcall("E_step_emission_init_all", NULL, "junk", 3L, 2L, 0L)
  expect_identical(out, list(emission_array = array(0, c(0, 0, 0)), init_array = matrix(0, 3, 0)))
})

test_that("E-step failures come in conversion, subject and check order", {
  s <- random_subject(2, 3, 2, seed = 71)
  rec <- brute_record(s)
  codes <- s$codes
  triple <- unname(rec)
  call_with <- function(records = list(rec), code_list = list(codes), n = 2L, k = 2L, m = 1L)
    qcall("E_step_emission_init_all", records, code_list, n, k, m)
  edit <- function(...) modifyList(rec, list(...))
  cases <- list(
    list(quote(call_with(records = new("externalptr"), m = "a")), "could not convert using R function : as.list"),
    list(quote(call_with(code_list = new("externalptr"), m = "a")), "could not convert using R function : as.list"),
    list(quote(call_with(m = c(1L, 2L), n = "a")), "expecting a single value"),
    list(quote(call_with(n = c(1L, 2L), k = "a")), "expecting a single value"),
    list(quote(call_with(n = "a", k = c(1L, 2L))), "not compatible with INTSXP"),
    list(quote(call_with(m = -1L, n = -1L)), "n_subjects must not be negative (got -1)"),
    list(quote(call_with(n = NA_integer_, k = -2L)), "n_states must be a count, not NA"),
    list(quote(call_with(k = -2L)), "n_symbols must not be negative (got -2)"),
    list(quote(call_with(m = 2L)), "element 2 of argument 2 is missing: the list has 1 element"),
    list(quote(call_with(m = 2L, code_list = list(codes, codes))), "element 2 of argument 1 is missing: the list has 1 element"),
    list(quote(call_with(records = list(new("externalptr")), code_list = list("a"))), "not compatible with INTSXP"),
    list(quote(call_with(records = list(new("externalptr")))), "could not convert using R function : as.list"),
    list(quote(call_with(records = list(triple))), "index out of bounds"),
    list(quote(call_with(records = list(rec[c("logalpha", "logbeta")]))), "index out of bounds"),
    list(quote(call_with(records = list(edit(logalpha = c(1, 2), LL = NULL)))), "not a matrix"),
    list(quote(call_with(records = list(edit(logbeta = NULL, LL = NULL)))), "index out of bounds"),
    list(quote(call_with(records = list(edit(LL = c(1, 2))))), "expecting a single value"),
    list(quote(call_with(records = list(edit(logbeta = rec$logbeta[1:2, ])))),
         "addition: incompatible matrix dimensions: 3x2 and 2x2"),
    list(quote(call_with(records = list(edit(logalpha = matrix(0, 0, 2), logbeta = matrix(0, 0, 2))),
                         code_list = list(integer(0)))), "Mat::row(): out of bounds"),
    list(quote(call_with(code_list = list(codes[1:2]))),
         "the codes have 2 elements but the forward-backward record has 3 rows"),
    list(quote(call_with(n = 3L, code_list = list(c(1L, 2L, 1L)))),
         "copy into submatrix: incompatible matrix dimensions: 1x2 and 1x3"),
    list(quote(call_with(n = 3L, code_list = list(c(1L, 1L, 1L)))),
         "copy into submatrix: incompatible matrix dimensions: 3x1 and 2x1"),
    list(quote(call_with(k = 0L)), "Cube::slice(): index out of bounds"),
    list(quote(call_with(records = list(edit(logalpha = matrix(0, 3, 0), logbeta = matrix(0, 3, 0))), n = 0L)),
         "Cube::slice(): index out of bounds")
  )
  for (case in cases) expect_call_error(eval(case[[1]]), case[[2]])
})

# Today's formula for one symbol: the column sums of the posterior with the
# rows of every other code set to zero.
zeroed_row_counts <- function(rec, codes, n_symbols) {
  post <- exp(rec$logalpha + rec$logbeta - rec$LL)
  vapply(seq_len(n_symbols), function(s) {
    q <- post
    q[is.na(codes) | codes != s, ] <- 0
    colSums(q)
  }, numeric(ncol(post)))
}

test_that("one pass over the observations gives the zeroed-row column sums", {
  # Any record will do for the formula: random log matrices, long and odd or
  # even in length, codes outside 1 .. n_symbols, symbols never observed.
  random_record <- function(n_obs, k, seed) {
    set.seed(seed)
    list(logalpha = matrix(rnorm(n_obs * k, -1), n_obs, k), logbeta = matrix(rnorm(n_obs * k, -1), n_obs, k),
         LL = -0.7)
  }
  cases <- list(
    list(n_obs = 1, k = 2, n_symbols = 3, codes = 2L),
    list(n_obs = 41, k = 3, n_symbols = 4, codes = NULL),
    list(n_obs = 40, k = 1, n_symbols = 2, codes = NULL),
    list(n_obs = 9, k = 2, n_symbols = 6, codes = c(1L, NA, 0L, -4L, 7L, 6L, 1L, 1L, 2L)),
    list(n_obs = 6, k = 2, n_symbols = 1, codes = c(1L, 1L, 1L, 1L, 1L, 1L))
  )
  for (i in seq_along(cases)) {
    cs <- cases[[i]]
    rec <- random_record(cs$n_obs, cs$k, seed = 90 + i)
    codes <- if (is.null(cs$codes)) { set.seed(i); sample.int(cs$n_symbols, cs$n_obs, TRUE) } else cs$codes
    out <- qcall("E_step_emission_init_all", list(rec, rec), list(codes, codes), cs$k, cs$n_symbols, 2L)
    ref <- matrix(zeroed_row_counts(rec, codes, cs$n_symbols), cs$k)
    for (j in 1:2) expect_equal(matrix(out$emission_array[, , j], cs$k), ref, tolerance = 1e-14, info = i)
    expect_equal(out$init_array[, 1], exp(rec$logalpha[1, ] + rec$logbeta[1, ] - rec$LL), tolerance = 1e-15)
    # Stored as other types, the same numbers (read by conversion instead).
    coerced <- rec
    coerced$logalpha <- coerced$logalpha + 0i
    storage.mode(coerced$logbeta) <- "complex"
    expect_identical(qcall("E_step_emission_init_all", list(rec), list(codes), cs$k, cs$n_symbols, 1L),
                     qcall("E_step_emission_init_all", list(coerced), list(as.double(codes)), cs$k, cs$n_symbols, 1L))
  }
})
