/*
 * Starts the running test binary again as a child process, filtered to one test, with the caller's
 * variables laid over a copy of the current environment.
 */
#include "support/helper_process.h"

#include <filesystem>

namespace tolvex::testing {

Result<std::unique_ptr<process::Child>> spawn_helper_test(std::string_view test, const env::EnvMap& extra,
                                                          HelperStdio stdio) {
  auto env = env::snapshot();
  for (const auto& [name, value] : extra) env[name] = value;
  // The link is resolved here, in the parent, so argv names the binary itself; gtest passes over
  // DISABLED_ tests without the extra flag.
  return process::Child::spawn({.argv = {std::filesystem::read_symlink("/proc/self/exe").string(),
                                         "--gtest_also_run_disabled_tests", "--gtest_filter=" + std::string(test)},
                                .env = std::move(env),
                                .stdin_mode = stdio.in,
                                .stdout_mode = stdio.out,
                                .stderr_mode = process::Stdio::Null, .ended_at_exit = false});
}

}  // namespace tolvex::testing
