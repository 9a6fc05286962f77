#pragma once
// How the pool names engines and runtimes, and its wall clock.

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvex::core {
class Clock;
}

namespace tolvex::runtime {

// Milliseconds since the Unix epoch by the clock; 0 before the epoch.
std::uint64_t now_millis(const core::Clock& clock);
std::uint64_t now_millis();

namespace identity {

// Trimmed of white space, ASCII letters lowered; empty becomes "codex".
std::string normalize_engine(std::string_view engine);

// The key of every table of the pool: normalised engine, "::", workspace id.
std::string runtime_key(std::string_view engine, std::string_view workspace_id);

}  // namespace identity
}  // namespace tolvex::runtime
