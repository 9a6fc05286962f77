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
// Exceptions never cross a module boundary: code at an edge (command dispatch,
// thread entry points, parsers of outside input) wraps its body in guard().

#include <expected>
#include <string>
#include <utility>

// core.h declares fmt::format; the heavier format.h is for files that need its
// formatters (they include it themselves).
#include <fmt/core.h>

namespace tolvex {

template <class T>
using Result = std::expected<T, std::string>;
using Status = Result<void>;

inline std::unexpected<std::string> Err(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

template <class... Args>
std::unexpected<std::string> Errf(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected<std::string>(fmt::format(format, std::forward<Args>(args)...));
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
