#include "runtime/identity.h"

#include "core/deadline.h"
#include "core/strings.h"
#include "core/unicode.h"

namespace tolvex::runtime {

std::uint64_t now_millis(const core::Clock& clock) {
  auto ms = clock.now_ms();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint64_t now_millis() { return now_millis(core::Clock::real()); }

namespace identity {

std::string normalize_engine(std::string_view engine) {
  auto trimmed = unicode::trim(engine);
  if (trimmed.empty()) return "codex";
  return core::ascii_lower(trimmed);
}

std::string runtime_key(std::string_view engine, std::string_view workspace_id) {
  std::string key = normalize_engine(engine);
  key += "::";
  key += workspace_id;
  return key;
}

}  // namespace identity
}  // namespace tolvex::runtime
