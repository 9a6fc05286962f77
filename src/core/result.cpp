/*
 * Prints errors with whatever detail their kind adds, and ends the process when MUST() meets an
 * error.
 */
#include "core/result.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace tolvex {

void PrintTo(const Error& error, std::ostream* out) {
  *out << '"' << static_cast<const std::string&>(error) << '"';
  // Os shows its errno in place of the kind's number; Other adds nothing to the text.
  if (error.kind() == ErrorKind::Os) {
    *out << " (errno " << error.os_errno() << ")";
  } else if (error.kind() != ErrorKind::Other) {
    *out << " (kind " << static_cast<int>(error.kind()) << ")";
  }
}

namespace detail {

void must_failed(const std::string& error, const char* expr, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: MUST(%s) failed: %s\n", file, line, expr, error.c_str());
  std::abort();
}

}  // namespace detail
}  // namespace tolvex
