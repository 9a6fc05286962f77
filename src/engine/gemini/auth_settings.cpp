/*
 * Reads the "gemini" section of the app's config.json and carries its authentication mode to the
 * child in two ways: as environment flags and as the selected type in gemini's settings.json. The
 * flag and type functions compare exact strings, so a mode has to pass through normalize_auth_mode
 * first; persist_gemini_auth_hint does that itself. Reading falls back to an empty configuration,
 * and a failed write is only logged, so neither stops a turn.
 */
#include "engine/gemini/auth_settings.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "app_paths/app_paths.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "engine/gemini_history/chat_files.h"
#include "types/json_io.h"

namespace tolvex::engine::gemini {

namespace fs = std::filesystem;
using nlohmann::json;

GeminiVendorRuntimeConfig vendor_runtime_config_from_text(std::string_view text) {
  GeminiVendorRuntimeConfig config;
  auto parsed = types::parse_json_text(text);
  if (!parsed || !parsed->is_object()) return config;
  auto section = parsed->find("gemini");
  if (section == parsed->end() || !section->is_object()) return config;
  // Only a boolean false switches the section off; a missing member or the string "false" leaves
  // it on.
  if (auto enabled = section->find("enabled"); enabled != section->end() && enabled->is_boolean() && !enabled->get<bool>())
    return config;
  auto mode = section->find("auth_mode");
  // The second spelling counts only when the first is absent: an "auth_mode" that is null or blank
  // still hides "authMode".
  if (mode == section->end()) mode = section->find("authMode");
  if (mode != section->end() && mode->is_string()) {
    auto trimmed = unicode::trim(mode->get_ref<const std::string&>());
    if (!trimmed.empty()) config.auth_mode = std::string(trimmed);
  }
  auto variables = section->find("env");
  if (variables == section->end() || !variables->is_object()) return config;
  for (const auto& [key, value] : variables->items()) {
    std::string name(unicode::trim(key));
    if (name.empty() || value.is_null()) continue;
    std::string text_value;
    if (value.is_string()) {
      text_value = std::string(unicode::trim(value.get_ref<const std::string&>()));
      if (text_value.empty()) continue;
    } else {
      // Other JSON values become their JSON text, so the number 8080 gives "8080" and true gives
      // "true".
      text_value = types::write_json(value, types::JsonForm::Answer);
    }
    // Names that trim to the same text overwrite each other in key order: " A" sorts before "A",
    // so the value of "A" stays.
    config.env[name] = std::move(text_value);
  }
  return config;
}

GeminiVendorRuntimeConfig load_gemini_vendor_runtime_config() {
  auto home = app_paths::app_home_dir();
  if (!home) return {};
  auto bytes = core::read_file_bytes(*home / "config.json");
  if (!bytes) return {};
  return vendor_runtime_config_from_text(*bytes);
}

std::optional<std::string> normalize_auth_mode(const std::optional<std::string>& mode) {
  if (!mode) return std::nullopt;
  auto lowered = core::ascii_lower(unicode::trim(*mode));
  for (std::string_view known :
       {"custom", "login_google", "gemini_api_key", "vertex_adc", "vertex_service_account", "vertex_api_key"}) {
    if (lowered == known) return lowered;
  }
  return std::nullopt;
}

void apply_gemini_auth_env(env::EnvMap& child_env, const std::optional<std::string>& mode) {
  if (!mode) return;
  // Both flags go first, so an inherited one cannot contradict the mode. "custom" and
  // "gemini_api_key" leave the child with neither.
  child_env.erase("GOOGLE_GENAI_USE_GCA");
  child_env.erase("GOOGLE_GENAI_USE_VERTEXAI");
  if (*mode == "login_google") {
    child_env["GOOGLE_GENAI_USE_GCA"] = "true";
  } else if (mode->starts_with("vertex_")) {
    child_env["GOOGLE_GENAI_USE_VERTEXAI"] = "true";
  }
}

std::string_view selected_auth_type(const std::optional<std::string>& mode) {
  if (!mode || *mode == "login_google") return "oauth-personal";
  if (mode->starts_with("vertex_")) return "vertex-ai";
  return "gemini-api-key";
}

std::optional<fs::path> gemini_settings_dir(const std::optional<std::string>& home_override) {
  if (env::home_dir().empty()) return std::nullopt;
  // Where the chats are found is where the child keeps its settings.
  return gemini_history::resolve_gemini_base_dir(home_override);
}

void persist_gemini_auth_hint(const std::optional<std::string>& home_override,
                              const std::optional<std::string>& auth_mode) {
  auto folder = gemini_settings_dir(home_override);
  if (!folder) return;
  fs::path file = *folder / "settings.json";
  json document = json::object();
  // Stays null when there is no file yet, so the comparison below sees a difference and the file
  // gets written.
  json before;
  if (auto bytes = core::read_file_bytes(file)) {
    auto parsed = types::parse_json_text(*bytes);
    if (!parsed || !parsed->is_object()) {
      // The hint never costs the user a settings file it cannot read.
      log::warn("Gemini settings {} is not a JSON object; auth hint not written", file.string());
      return;
    }
    document = std::move(*parsed);
    before = document;
  } else {
    // A missing file is a normal start. One that exists but cannot be read must stop here, or the
    // write below would replace its content with the hint alone.
    std::error_code ec;
    if (fs::exists(file, ec)) {
      log::warn("failed to read Gemini settings {}: {}", file.string(), bytes.error());
      return;
    }
  }
  // Indexing creates a missing member as null, which the object test then replaces; the other
  // members of the document stay as they were.
  json& security = document["security"];
  if (!security.is_object()) security = json::object();
  json& auth = security["auth"];
  if (!auth.is_object()) auth = json::object();
  auth["selectedType"] = std::string(selected_auth_type(normalize_auth_mode(auth_mode)));
  auth["useExternal"] = false;
  if (document == before) return;
  std::error_code ec;
  // A folder that already exists sets no error.
  fs::create_directories(*folder, ec);
  if (ec) {
    log::warn("failed to ensure Gemini settings dir {}: {}", folder->string(), ec.message());
    return;
  }
  if (auto written = core::replace_file_atomically(file, types::write_json(document, types::JsonForm::File)); !written)
    log::warn("failed to persist Gemini settings auth hint to {}: {}", file.string(), written.error());
}

}  // namespace tolvex::engine::gemini
