#pragma once
// Result<T>: a value or a user-visible error message.
//
//   Result<int> parse(std::string_view s);
//   Result<void> run() {
//     int n = TRY(parse("42"));      // returns the error to our caller
//     ...
//     return {};
//   }
//
// An error that callers must tell apart keeps its kind (an OS error its errno):
//
//   if (!opened && opened.error().is_os(ENOENT)) ...   // never a match on the text
//
// Exceptions never cross a module boundary: code at an edge (command dispatch,
// thread entry points, parsers of outside input) wraps its body in guard().

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string>
#include <utility>

// core.h declares fmt::format; the heavier format.h is for files that need its
// formatters (they include it themselves).
#include <fmt/core.h>

namespace tolvex {

// What a caller may need to tell apart about an error. The text is what the
// user reads and does not change with the kind.
enum class ErrorKind : std::uint8_t {
  Other,         // known by its text alone
  Os,            // an operating-system error; os_errno() says which
  TimedOut,      // a deadline passed before the work ended
  Disconnected,  // the link to a peer is gone
  Unsupported,   // the peer does not offer what was asked
  Setup,         // a client of ours could not be set up; another target will not help
};

// A user-visible error message and its kind. It is the message (a std::string),
// so code that shows, formats or compares the text reads it as before; text
// built from it (`"x: " + error`) is a plain message again.
class Error : public std::string {
 public:
  Error() = default;
  Error(std::string message) : std::string(std::move(message)) {}  // NOLINT: implicit on purpose
  Error(const char* message) : std::string(message) {}            // NOLINT: implicit on purpose
  Error(ErrorKind kind, std::string message, int os_errno = 0)
      : std::string(std::move(message)), kind_(kind), os_errno_(os_errno) {}

  ErrorKind kind() const { return kind_; }
  int os_errno() const { return os_errno_; }  // 0 unless the kind is Os
  bool is_os(int error_number) const { return kind_ == ErrorKind::Os && os_errno_ == error_number; }

 private:
  ErrorKind kind_ = ErrorKind::Other;
  int os_errno_ = 0;
};

// Test failures print the text (and the kind when it has one).
void PrintTo(const Error& error, std::ostream* out);

template <class T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> Err(Error error) { return std::unexpected<Error>(std::move(error)); }

inline std::unexpected<Error> Err(ErrorKind kind, std::string message) {
  return std::unexpected<Error>(Error(kind, std::move(message)));
}

// An operating-system error in its caller's words, keeping the errno.
inline std::unexpected<Error> OsErr(int error_number, std::string message) {
  return std::unexpected<Error>(Error(ErrorKind::Os, std::move(message), error_number));
}

template <class... Args>
std::unexpected<Error> Errf(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected<Error>(fmt::format(format, std::forward<Args>(args)...));
}

namespace detail {
// Moves the value out by value, so a statement expression never yields a
// reference into a temporary that dies with it.
template <class T, class E>
T take(std::expected<T, E>&& r) {
  return std::move(r).value();
}
template <class E>
void take(std::expected<void, E>&&) {}

[[noreturn]] void must_failed(const std::string& error, const char* expr, const char* file, int line);
}

// Runs fn and turns any exception into an error; for the edges of a module.
template <class F>
auto guard(F&& fn, std::string_view context = {}) -> decltype(fn()) {
  try {
    return fn();
  } catch (const std::exception& e) {
    if (context.empty()) return Err(e.what());
    return Errf("{}: {}", context, e.what());
  } catch (...) {
    if (context.empty()) return Err("unknown error");
    return Errf("{}: unknown error", context);
  }
}

}  // namespace tolvex

// Unwraps a std::expected or returns its error from the enclosing function,
// whose std::expected must take that error type (a Result for string errors).
// The error goes on as it is, kind included.
#define TRY(expr)                                                         \
  ({                                                                      \
    auto&& tolvex_try_result_ = (expr);                                   \
    if (!tolvex_try_result_.has_value())                                  \
      return ::std::unexpected(::std::move(tolvex_try_result_).error());  \
    ::tolvex::detail::take(::std::move(tolvex_try_result_));              \
  })

// Unwraps a Result that cannot fail; aborts with the error otherwise.
#define MUST(expr)                                                                  \
  ({                                                                                \
    auto&& tolvex_must_result_ = (expr);                                            \
    if (!tolvex_must_result_.has_value())                                           \
      ::tolvex::detail::must_failed(tolvex_must_result_.error(), #expr, __FILE__,   \
                                    __LINE__);                                      \
    ::tolvex::detail::take(::std::move(tolvex_must_result_));                       \
  })
