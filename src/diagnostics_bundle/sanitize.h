#pragma once
// The reducers of the diagnostics bundle: numbers, booleans, keys and codes
// pass; free texts and identifiers become their length and a fingerprint,
// paths a path summary, secrets and personal settings a flag saying whether
// they are set, and long lists are cut with their full count.
//
//   Sanitizer s;
//   auto settings = s.app_settings(copy);  // generic objects: keys byte-ordered

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tolvex::types {
struct AppSettings;
}
namespace tolvex::runtime {
struct RuntimePoolSnapshot;
struct RuntimePoolRow;
}  // namespace tolvex::runtime

namespace tolvex::diagnostics_bundle {

// Payload levels below this are summarised as "truncated".
inline constexpr int kMaxPayloadDepth = 64;

// The last name of a path: "/opt/tools/codex" -> "codex", "/" -> none.
std::optional<std::string> path_basename(std::string_view path);

// Tokens, user-info of URLs and long opaque runs become "[redacted]".
std::string redact_label(std::string_view label);

class Sanitizer {
 public:
  // 24 lower-case hex digits: the first 12 bytes of the SHA-256 of the text.
  // Unkeyed, so equal texts give equal fingerprints in every bundle of every
  // installation and can be compared across them; secrets never reach it
  // (they become set/unset flags).
  std::string fingerprint_string(std::string_view text) const;
  nlohmann::json summarize_json_value(const nlohmann::json& value) const;
  nlohmann::json summarize_optional_string(const std::optional<std::string>& text) const;
  nlohmann::json summarize_path_value(std::string_view path) const;

  nlohmann::json app_settings(const types::AppSettings& settings) const;
  nlohmann::json runtime_pool_snapshot(const runtime::RuntimePoolSnapshot& snapshot) const;
  nlohmann::json runtime_pool_row(const runtime::RuntimePoolRow& row) const;
  nlohmann::json diagnostic_payload(const nlohmann::json& value, int depth = 0) const;
};

}  // namespace tolvex::diagnostics_bundle
