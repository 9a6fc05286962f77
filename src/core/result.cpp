#include "core/result.h"

#include <cstdio>
#include <cstdlib>

namespace tolvex::detail {

void must_failed(const std::string& error, const char* expr, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: MUST(%s) failed: %s\n", file, line, expr, error.c_str());
  std::abort();
}

}  // namespace tolvex::detail
