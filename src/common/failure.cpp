// quorel: failure mapping. The matrix library raises its failures in its own
// wording; users see the wording documented for this package, so the texts
// that differ are translated here, once for every entry point.
#include "common/failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace quorel {

namespace {

char recorded[8192];

void keep(const char* message) {
  std::snprintf(recorded, sizeof recorded, "%s", message);
}

void write_console(const char* message) {
  Rprintf("\nerror: %s\n\n", message);
}

struct translation {
  const char* library_text;  // prefix of the matrix library's message
  const char* user_text;
};

// Matrix-library messages whose documented wording differs.
const translation translations[] = {
  {"Mat::operator(): index out of bounds", "Mat::operator(): out of bounds"},
  {"Mat::col(): index out of bounds", "Mat::col(): out of bounds"},
  {"Mat::row(): index out of bounds", "Mat::row(): out of bounds"},
  {"Mat::max(): object has no elements", "max(): object has no elements"},
  {"max(): object has no elements", "max(): object has no elements"},
  {"inv(): matrix is singular", "inv(): matrix appears to be singular"},
  {"eig_gen(): given matrix must be square sized", "eig_gen(): given matrix is not square"},
  {"sort(): detected NaN", "sort(): given object has non-finite elements"},
  {"Mat::init(): requested size is too large", "Mat::init(): requested size is too large"},
  {"Cube::init(): requested size is too large", "Cube::init(): requested size is too large"},
};

const char* translate(const char* text) {
  for (const translation& t : translations) {
    if (std::strncmp(text, t.library_text, std::strlen(t.library_text)) == 0) return t.user_text;
  }
  return text;
}

// A failure raised by fail_matrix has been written already; this marks it.
class matrix_failure : public failure {
public:
  using failure::failure;
};

}  // namespace

void fail(const std::string& message) { throw failure(message); }

void fail_format(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  throw failure(buf);
}

void fail_matrix(const std::string& message) {
  write_console(message.c_str());
  throw matrix_failure(message);
}

void warn_matrix(const std::string& message) { write_console(message.c_str()); }

void fail_size(const char* operation, long long rows1, long long cols1, long long rows2,
               long long cols2) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s: incompatible matrix dimensions: %lldx%lld and %lldx%lld",
                operation, rows1, cols1, rows2, cols2);
  fail_matrix(buf);
}

void record_current_exception() noexcept {
  try {
    throw;
  } catch (const failure& e) {
    keep(e.what());
  } catch (const Rcpp::exception& e) {
    keep(e.what());
  } catch (const std::bad_alloc&) {
    keep("Mat::init(): out of memory");
    write_console(recorded);
  } catch (const std::exception& e) {
    // Anything else comes from the matrix library, which prints nothing itself.
    keep(translate(e.what()));
    write_console(recorded);
  } catch (...) {
    keep("unknown C++ exception");
  }
}

void raise_recorded_failure() { Rf_error("%s", recorded); }

void check_interrupt() {
  protect_r([] {
    R_CheckUserInterrupt();
    return R_NilValue;
  });
}

void check_count(int value, const char* name) {
  if (value == NA_INTEGER) fail_format("%s must be a count, not NA", name);
  if (value < 0) fail_format("%s must not be negative (got %d)", name, value);
}

}  // namespace quorel
