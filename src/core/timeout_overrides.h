#pragma once
// Named time-outs set for a whole process from its environment: a test's way
// into a program it runs as a child (the daemon under a browser flow, a
// second test process sharing a store), where ScopedTimeoutOverride cannot
// reach. Scoped overrides still win over these.
//
//   TOLVEX_TIMEOUT_OVERRIDES=web_service.keep_alive=3000,storage.lock_wait=300000

#include <string_view>

namespace tolvex::core {

inline constexpr std::string_view kTimeoutOverridesVariable = "TOLVEX_TIMEOUT_OVERRIDES";

}  // namespace tolvex::core
