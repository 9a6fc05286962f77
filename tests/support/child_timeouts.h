#pragma once
// Named time-outs for a child process a test starts (another test process, the
// daemon): the environment entry that sets them there, as ScopedTimeoutOverride
// does in the test's own process (core/timeout_overrides.h).
//
//   spawn_helper_test(name, {timeout_overrides_env({{"storage.lock_wait", kHangBound.get()}})});

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "core/deadline.h"
#include "core/timeout_overrides.h"

namespace tolvex::testing {

inline std::pair<std::string, std::string> timeout_overrides_env(
    std::initializer_list<std::pair<std::string_view, core::Duration>> values) {
  std::string text;
  for (const auto& [name, value] : values) {
    if (!text.empty()) text += ',';
    text.append(name).append("=").append(std::to_string(value.count()));
  }
  return {std::string(core::kTimeoutOverridesVariable), text};
}

}  // namespace tolvex::testing
