#pragma once

// Where this checkout and its build folder are. The paths are compiled into one
// file, so the other test files' compiler command lines carry no absolute path
// and ccache shares their objects between checkouts in different folders.
namespace tolvex::testing {
const char* source_dir();
const char* binary_dir();
}  // namespace tolvex::testing

#define TOLVEX_SOURCE_DIR (::tolvex::testing::source_dir())
#define TOLVEX_BINARY_DIR (::tolvex::testing::binary_dir())
