#pragma once
// The reducers of the diagnostics bundle: numbers, booleans, keys and codes
// pass; free texts and identifiers become their length and a keyed
// fingerprint, paths a path summary, secrets and personal settings a flag
// saying whether they are set, and long lists are cut with their full count.
//
//   Sanitizer s(key);                      // the installation's fingerprint key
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

// How fingerprints are made, named in every bundle.
inline constexpr std::string_view kFingerprintScheme = "hmac-sha256-96";
// Payload levels below this are summarised as "truncated".
inline constexpr int kMaxPayloadDepth = 64;

// The last name of a path: "/opt/tools/codex" -> "codex", "/" -> none.
std::optional<std::string> path_basename(std::string_view path);

// Tokens, user-info of URLs and long opaque runs become "[redacted]".
std::string redact_label(std::string_view label);

class Sanitizer {
 public:
  // `key`: the installation's secret; equal texts give equal fingerprints
  // only under one key, so a bundle alone cannot confirm a guessed text.
  explicit Sanitizer(std::string key) : key_(std::move(key)) {}

  // 24 lower-case hex digits: the first 12 bytes of HMAC-SHA-256 of the text.
  std::string fingerprint_string(std::string_view text) const;
  nlohmann::json summarize_json_value(const nlohmann::json& value) const;
  nlohmann::json summarize_optional_string(const std::optional<std::string>& text) const;
  nlohmann::json summarize_path_value(std::string_view path) const;
  // A key written in clear unless long or path-like ("key:" + fingerprint).
  std::string key_text(const std::string& key) const;

  nlohmann::json app_settings(const types::AppSettings& settings) const;
  nlohmann::json runtime_pool_snapshot(const runtime::RuntimePoolSnapshot& snapshot) const;
  nlohmann::json runtime_pool_row(const runtime::RuntimePoolRow& row) const;
  nlohmann::json diagnostic_payload(const nlohmann::json& value, int depth = 0) const;

 private:
  std::string key_;
};

}  // namespace tolvex::diagnostics_bundle
