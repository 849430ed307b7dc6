// quorel: how failures travel from C++ code to an R error.
#ifndef QUOREL_COMMON_FAILURE_H
#define QUOREL_COMMON_FAILURE_H

#include <RcppArmadillo.h>
#include <string>

namespace quorel {

// A failure whose message is final as it stands. Failures of argument
// conversion and lookup are raised silently; failures of the matrix layer
// are written to the console first (see fail_matrix).
class failure : public std::exception {
public:
  explicit failure(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
private:
  std::string message_;
};

// Conversion-layer failure: ends the call with exactly this message.
[[noreturn]] void fail(const std::string& message);

// The same, with a printf-style message (for messages that name the
// argument, the subject or the sizes at fault).
[[noreturn]] void fail_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Matrix-layer failure: writes "\nerror: <message>\n\n" to R's console,
// then ends the call with the message.
[[noreturn]] void fail_matrix(const std::string& message);

// Matrix-layer warning: the same console line, nothing raised.
void warn_matrix(const std::string& message);

// "<operation>: incompatible matrix dimensions: RxC and RxC", as a
// matrix-layer failure.
[[noreturn]] void fail_size(const char* operation, long long rows1, long long cols1,
                            long long rows2, long long cols2);

// Called from inside a catch handler: classifies the exception in flight,
// writes the console line for matrix-layer failures that were not written
// yet, and keeps the final message in a buffer that outlives the handler.
void record_current_exception() noexcept;

// Raises the recorded message as an R error. Call only once no C++ object
// of the call is alive any more.
[[noreturn]] void raise_recorded_failure();

// Every entry point runs its body through this: C++ failures become R
// errors carrying their message, and R's own errors (caught on the way by
// unwind protection) resume only after every C++ object is destroyed.
template <class Body>
SEXP entry(Body&& body) {
  SEXP token = R_NilValue;
  bool jump = false;
  try {
    return body();
  } catch (Rcpp::LongjumpException& e) {
    token = e.token;
    jump = true;
  } catch (...) {
    record_current_exception();
  }
  if (jump) Rcpp::internal::resumeJump(token);
  raise_recorded_failure();
}

// Runs an R API call that may raise an R error (coercion warnings turned
// into errors, exhausted memory) so that the error reaches entry() as a C++
// exception instead of a longjmp over C++ frames.
template <class F>
SEXP protect_r(F&& f) {
  return Rcpp::unwindProtect([&]() -> SEXP { return f(); });
}

// Ends the call with R's own interrupt when the user has pressed Ctrl-C.
// The check runs under unwind protection, so the interrupt unwinds every
// C++ frame before R sees it.
void check_interrupt();

// Long loops call tick() with a rough count of the work done since the last
// call (floating-point operations, say); every few million units it checks
// for an interrupt, a few times per millisecond of work at most.
class interrupt_poll {
public:
  explicit interrupt_poll(double every = 4e6) : every_(every), done_(0) {}
  void tick(double work = 1.0) {
    done_ += work;
    if (done_ >= every_) {
      done_ = 0;
      check_interrupt();
    }
  }
private:
  double every_, done_;
};

// A count that sizes a result (n_states, n_symbols, n_subjects): NA and
// negative values end the call, naming the argument.
void check_count(int value, const char* name);

}  // namespace quorel

#endif
