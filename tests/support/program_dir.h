#pragma once

namespace tolvex::testing {
// Where the programs under test are: TOLVEX_PROGRAM_DIR when set (the suites
// that run again against the build users run), else the build's src folder.
const char* program_dir();
}  // namespace tolvex::testing
