#pragma once
// The Gemini options of the provider store as the front end sees them, and
// the preflight that tells whether the Gemini CLI, Node.js and npm start.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/deadline.h"
#include "core/result.h"
#include "types/json_codec.h"
#include "vendors/provider_store.h"

namespace tolvex::vendors::commands {

inline constexpr core::NamedTimeout kPreflightProbeTimeout{"vendors.preflight_probe", std::chrono::seconds(8)};

struct GeminiVendorSettings {
  bool enabled = true;
  std::map<std::string, std::string> env;
  std::string auth_mode = "login_google";
};

struct GeminiVendorPreflightCheck {
  std::string id;
  std::string label;
  std::string status;  // "pass" or "fail"
  std::string message;
};

struct GeminiVendorPreflightResult {
  std::vector<GeminiVendorPreflightCheck> checks;
};

std::string normalize_gemini_auth_mode(std::string_view mode);
std::map<std::string, std::string> sanitize_env_map(const std::map<std::string, std::string>& env);

GeminiVendorSettings gemini_settings_from(const GeminiSection& section);
void apply_gemini_settings(GeminiSection& section, const GeminiVendorSettings& settings);

// Tries each name with `args` on the agents' PATH until one exits 0; its
// output, or the last name's failure ("gemini timed out", ...). A child that
// runs over the limit is killed with its process group.
Result<std::string> run_preflight_probe(const std::vector<std::string>& names, const std::vector<std::string>& args);
GeminiVendorPreflightCheck build_preflight_check(std::string id, std::string label, const Result<std::string>& outcome);
GeminiVendorPreflightResult run_gemini_preflight();

}  // namespace tolvex::vendors::commands

TOLVEX_DECLARE_RECORD(tolvex::vendors::commands::GeminiVendorSettings);
TOLVEX_DECLARE_RECORD(tolvex::vendors::commands::GeminiVendorPreflightCheck);
TOLVEX_DECLARE_RECORD(tolvex::vendors::commands::GeminiVendorPreflightResult);
