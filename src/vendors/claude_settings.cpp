/*
 * Reads, edits and rewrites settings.json in the effective Claude home, and describes its contents
 * as a provider entry and as the current configuration. An edit reads the whole object, changes it
 * in memory and hands it to write_claude_settings, so members it does not touch are kept, and a
 * failed read ends the edit before anything is written. The readers treat a missing or blank file
 * differently: read_claude_settings gives an empty object, while
 * ensure_local_claude_settings_ready refuses it.
 */
#include "vendors/claude_settings.h"

#include <sys/stat.h>

#include <array>
#include <string_view>

#include "claude_home/claude_home.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "types/json_io.h"

namespace tolvex::vendors::commands {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The only members of a provider's settingsConfig that reach the file; a key not listed here is
// dropped without an error. Names are matched exactly, case included.
constexpr std::array<std::string_view, 17> kCopiedKeys = {
    "env",          "tui",           "model",
    "alwaysThinkingEnabled",         "language",
    "effortLevel",  "temperature",   "autoDreamEnabled",
    "cleanupPeriodDays",             "hasCompletedOnboarding",
    "maxContextLengthTokens",        "skipAutoPermissionPrompt",
    "teammateMode", "topP",          "topK",
    "tovarineProviderId",            "ccSwitchProviderId"};

// The only `env` entries the local provider shows. Tokens, keys and the base URL sit in the same
// object and are left out of it.
constexpr std::array<std::string_view, 4> kModelVariables = {
    "ANTHROPIC_MODEL", "ANTHROPIC_DEFAULT_HAIKU_MODEL", "ANTHROPIC_DEFAULT_SONNET_MODEL",
    "ANTHROPIC_DEFAULT_OPUS_MODEL"};

bool copied(std::string_view key) {
  for (auto k : kCopiedKeys)
    if (k == key) return true;
  return false;
}

// A missing member, one of another type and an empty string all give nullopt, so a caller can fall
// through to its next key. The type is tested before get_ref, which throws on a mismatch.
std::optional<std::string> nonempty_text(const json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Result<fs::path> claude_settings_path() {
  auto home = claude_home::resolve_effective_claude_home();
  if (!home) return std::unexpected(std::string("Cannot determine claude home directory"));
  return *home / "settings.json";
}

Result<json> read_claude_settings() {
  auto path = TRY(claude_settings_path());
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return json::object();
  auto bytes = core::read_file_bytes(path);
  if (!bytes) return std::unexpected("Failed to read claude settings: " + bytes.error());
  // Tested before the parse, because blank text is not valid JSON and would come back as an error.
  if (unicode::trim(*bytes).empty()) return json::object();
  auto value = types::parse_json_text(*bytes);
  if (!value) return std::unexpected("Failed to parse claude settings: " + value.error());
  if (!value->is_object())
    return std::unexpected("Claude settings " + path.string() + " must contain a JSON object; it was left unchanged.");
  return std::move(*value);
}

Status write_claude_settings(const json& settings) {
  auto path = TRY(claude_settings_path());
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected("Failed to create claude settings dir: " + core::os_error_text(ec));
  // A copy, so the variable added below does not show up in the caller's object.
  json out = settings;
  if (!out.contains("env")) out["env"] = json::object();
  // An `env` that is not an object, null included, is written back as it stands; indexing a string
  // or a number by key would throw.
  if (out["env"].is_object()) out["env"]["CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"] = "1";
  // The folder has been made above, so the writer is told not to create it. Mode 0600 matters
  // because `env` may hold a token or an API key.
  auto written = core::replace_file_atomically_in_steps(
      path, types::write_json(out, types::JsonForm::File),
      {.new_file_mode = 0600, .through_symlink = true, .create_parent = false, .force_mode = true});
  if (written) return {};
  // The failed step picks the message and the writer's own text follows it. Replace leaves the
  // switch for the return below, so every path ends in an error.
  switch (written.error().step) {
    case core::AtomicWriteStep::Prepare:
      return std::unexpected("Failed to create claude settings dir: " + written.error().text);
    case core::AtomicWriteStep::WriteTemporary:
      return std::unexpected("Failed to write claude settings temp file: " + written.error().text);
    case core::AtomicWriteStep::Replace:
      break;
  }
  return std::unexpected("Failed to rename claude settings temp file: " + written.error().text);
}

// Without a usable settingsConfig the answer is still success, and then the provider's id is not
// recorded either.
Status apply_provider_to_claude_settings(const json& provider_value, const std::string& provider_id) {
  if (!provider_value.is_object()) return {};
  auto config = provider_value.find("settingsConfig");
  if (config == provider_value.end() || !config->is_object()) return {};
  // A file that does not parse ends the call here, so the provider's values never replace text the
  // user could still mend.
  auto settings = TRY(read_claude_settings());
  for (const auto& [key, value] : config->items()) {
    // Members are replaced whole, not merged: if the file has `env` with A and B and the
    // provider's `env` has only A, B is gone afterwards. A null leaves the file's own value in
    // place.
    if (copied(key) && !value.is_null()) settings[key] = value;
  }
  // Must follow the loop: "tovarineProviderId" is itself on the copied list, and an old id inside
  // settingsConfig would otherwise win.
  settings["tovarineProviderId"] = provider_id;
  return write_claude_settings(settings);
}

// Reads the file itself instead of calling read_claude_settings, which turns a missing or blank
// file into an empty object and would hide two cases that have to be refused here.
Status ensure_local_claude_settings_ready() {
  auto path = claude_settings_path();
  if (!path) return std::unexpected(std::string("Cannot determine claude home directory"));
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0)
    return std::unexpected(std::string("~/.claude/settings.json does not exist. Please create it first."));
  auto bytes = core::read_file_bytes(*path);
  if (!bytes) return std::unexpected("Failed to read ~/.claude/settings.json: " + bytes.error());
  if (unicode::trim(*bytes).empty())
    return std::unexpected(std::string("~/.claude/settings.json is empty. Please provide valid JSON."));
  auto value = types::parse_json_text(*bytes);
  if (!value) return std::unexpected("Invalid JSON in ~/.claude/settings.json: " + value.error());
  if (!value->is_object()) return std::unexpected(std::string("~/.claude/settings.json must contain a JSON object."));
  return {};
}

// Does not report errors: if the settings cannot be read or hold no `env` object, the entry is
// returned without settings_config.
types::ProviderConfig build_local_provider(bool active) {
  types::ProviderConfig p{.id = std::string(kLocalProviderId),
                          .name = "Local settings.json",
                          .remark = "Use configuration directly from ~/.claude/settings.json",
                          .created_at = 0,
                          .is_active = active,
                          .is_local_provider = true};
  auto settings = read_claude_settings();
  if (!settings) return p;
  auto env = settings->find("env");
  if (env == settings->end() || !env->is_object()) return p;
  json models = json::object();
  for (auto name : kModelVariables) {
    if (auto it = env->find(name); it != env->end()) models[std::string(name)] = *it;
  }
  // The braces build an object, for example {"env": {"ANTHROPIC_MODEL": "m1"}}. With none of the
  // four variables present, settings_config stays unset instead of holding an empty `env`.
  if (!models.empty()) p.settings_config = json{{"env", std::move(models)}};
  return p;
}

// The local id is answered first and needs no entry in the store. Its text matches the name in
// build_local_provider, so the two have to change together.
std::optional<std::string> resolve_provider_name(const ProviderSection& claude, const std::string& id) {
  if (id == kLocalProviderId) return std::string("Local settings.json");
  auto it = claude.providers.find(id);
  if (it == claude.providers.end() || !it->is_object()) return std::nullopt;
  auto name = it->find("name");
  if (name == it->end() || !name->is_string()) return std::nullopt;
  return name->get<std::string>();
}

Result<ClaudeCurrentConfig> current_claude_config() {
  auto settings = TRY(read_claude_settings());
  ClaudeCurrentConfig out{.auth_type = "none"};
  if (auto env = settings.find("env"); env != settings.end() && env->is_object()) {
    // The token is asked for first, so with both set the answer is "auth_token". An empty token
    // counts as absent and lets the API key through; with neither, "none" stands.
    if (auto token = nonempty_text(*env, "ANTHROPIC_AUTH_TOKEN")) {
      out.api_key = *token;
      out.auth_type = "auth_token";
    } else if (auto key = nonempty_text(*env, "ANTHROPIC_API_KEY")) {
      out.api_key = *key;
      out.auth_type = "api_key";
    }
    if (auto url = env->find("ANTHROPIC_BASE_URL"); url != env->end() && url->is_string())
      out.base_url = url->get<std::string>();
  }
  if (auto id = settings.find("tovarineProviderId"); id != settings.end() && id->is_string()) {
    out.provider_id = id->get<std::string>();
    // An unreadable store costs only the name; the id is still reported.
    if (auto store = read_config()) out.provider_name = resolve_provider_name(store->claude, *out.provider_id);
  }
  return out;
}

}  // namespace tolvex::vendors::commands

using namespace tolvex::types;

const RecordSchema& RecordTraits<tolvex::vendors::commands::ClaudeCurrentConfig>::schema() {
  using R = tolvex::vendors::commands::ClaudeCurrentConfig;
  static const RecordSchema schema = make_record_schema<R>(
      "ClaudeCurrentConfig", {
                                 field<&R::api_key>("apiKey"),
                                 field<&R::base_url>("baseUrl"),
                                 field<&R::auth_type>("authType"),
                                 field<&R::provider_id>("providerId", Presence::Default, Emit::SkipNone),
                                 field<&R::provider_name>("providerName", Presence::Default, Emit::SkipNone),
                             });
  return schema;
}
