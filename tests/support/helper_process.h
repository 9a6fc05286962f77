#pragma once
// This test program started again to run one of its disabled helper tests,
// for tests that need a second process (two programs sharing a store):
//
//   auto child = TRY(spawn_helper_test("StoreHelper.DISABLED_Append", {{"HELPER_PATH", path}}));
//   TEST(StoreHelper, DISABLED_Append) { ... read env::get("HELPER_PATH") ... }

#include <memory>
#include <string>
#include <string_view>

#include "core/env.h"
#include "core/process.h"
#include "core/result.h"

namespace tolvex::testing {

struct HelperStdio {
  process::Stdio in = process::Stdio::Null;
  process::Stdio out = process::Stdio::Null;
};

// `test` is "Suite.DISABLED_Name"; `extra` joins this process's environment.
Result<std::unique_ptr<process::Child>> spawn_helper_test(std::string_view test, const env::EnvMap& extra,
                                                          HelperStdio stdio = {});

}  // namespace tolvex::testing
