#include "support/build_paths.h"

namespace tolvex::testing {

const char* source_dir() { return TOLVEX_SOURCE_DIR_TEXT; }
const char* binary_dir() { return TOLVEX_BINARY_DIR_TEXT; }

}  // namespace tolvex::testing
