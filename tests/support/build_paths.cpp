/*
 * Hands out the compiled-in source and build folders, and a program folder that the environment
 * can replace.
 */
#include "support/build_paths.h"
#include "support/program_dir.h"

#include <cstdlib>
#include <string>

namespace tolvex::testing {

const char* source_dir() { return TOLVEX_SOURCE_DIR_TEXT; }
const char* binary_dir() { return TOLVEX_BINARY_DIR_TEXT; }

const char* program_dir() {
  // Worked out once, on the first call: later changes to the variable have no effect, and the
  // returned pointer stays valid. An empty value counts as unset.
  static const std::string dir = [] {
    const char* given = std::getenv("TOLVEX_PROGRAM_DIR");
    return given && *given ? std::string(given) : std::string(TOLVEX_BINARY_DIR_TEXT) + "/src";
  }();
  return dir.c_str();
}

}  // namespace tolvex::testing
