/*
 * Builds the model lists offered for each engine and works out which entry is the default. Codex
 * and Gemini start from a fixed list and move the configured model to the front; Claude entries
 * come from environment variables and settings.json and are put before a list the caller supplies;
 * OpenCode models are read from the output of its own command. Configured names pass through the
 * same trimming, so a blank value counts as not set. Unreadable settings fall back silently, while
 * a failed OpenCode command is returned as an error.
 */
#include "engine/models.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "claude_home/claude_home.h"
#include "codex/config.h"
#include "core/env.h"
#include "core/file_io.h"
#include "core/process.h"
#include "core/unicode.h"
#include "engine/gemini_history/chat_files.h"
#include "engine/opencode/runner.h"
#include "types/json_io.h"
#include "vendors/provider_store.h"

namespace tolvex::engine::status {
namespace {

using json = nlohmann::json;

ModelInfo entry(std::string id, std::string name, std::string provider, bool is_default) {
  ModelInfo info = ModelInfo::make(std::move(id), std::move(name)).with_provider(std::move(provider));
  info.is_default = is_default;
  return info;
}

// A readable JSON file, or nothing: these settings fall back silently.
std::optional<json> read_json_file(const std::filesystem::path& path) {
  auto text = core::read_file_bytes(path);
  if (!text) return std::nullopt;
  auto value = types::parse_json_text(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// A string member that is not blank, trimmed.
std::optional<std::string> non_blank_member(const json& object, std::string_view key) {
  // Callers pass members whose type they have not checked, such as "env", so anything but an
  // object is answered with none here.
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return normalize_non_empty(it->get<std::string>());
}

std::optional<std::string> env_text(std::string_view name) {
  auto value = env::get(name);
  // A value that is not valid UTF-8 is treated as unset, so it can't become a model name.
  if (!value || !unicode::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// The provider store's Gemini variable first, then the process's own. The
// store is read as plain JSON: a malformed field elsewhere in it must not hide
// the model the user configured.
std::optional<std::string> configured_gemini_model() {
  // Each step that fails, from a missing store file to a blank GEMINI_MODEL in it, falls through
  // to the process's variable. The store wins only with a non-blank string.
  if (auto path = vendors::commands::config_path()) {
    if (auto config = read_json_file(*path); config && config->is_object()) {
      auto gemini = config->find("gemini");
      if (gemini != config->end() && gemini->is_object()) {
        auto vars = gemini->find("env");
        if (vars != gemini->end())
          if (auto model = non_blank_member(*vars, "GEMINI_MODEL")) return model;
      }
    }
  }
  return normalize_non_empty(env_text("GEMINI_MODEL"));
}

std::optional<std::filesystem::path> user_home() {
  std::string home = env::home_dir();
  // An empty home gives none, since joining to an empty path would make a relative one.
  if (home.empty()) return std::nullopt;
  return std::filesystem::path(home);
}

// The length of a UTF-8 character, read from its first byte: 0x41 gives 1, 0xC3 gives 2, 0xE4
// gives 3. A continuation or invalid byte gives 1, so the result is never 0.
std::size_t utf8_lead_length(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if ((c & 0xF8) == 0xF0) return 4;
  return 1;
}

std::string capitalize_first(std::string_view part) {
  if (part.empty()) return {};
  // The whole first character is uppercased, not just its first byte, which would split a
  // multi-byte letter. The min covers text that ends inside a character. "codex" becomes "Codex".
  std::size_t n = std::min(utf8_lead_length(static_cast<unsigned char>(part[0])), part.size());
  return unicode::to_upper(part.substr(0, n)) + std::string(part.substr(n));
}

// ESC '[' ... final byte in '@'..'~' goes; a lone ESC stays.
std::string strip_control_sequences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // An ESC, "[1m", "openai/x", ESC, "[0m" comes out as "openai/x". Without this the codes would
  // stick to the token and end up in the model id.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7e)) ++j;
      i = j;  // the final byte (or the end) is dropped too
      continue;
    }
    out += text[i];
  }
  return out;
}

// Written out because std::isspace depends on the locale and is undefined for negative char
// values, which UTF-8 bytes can be.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

}  // namespace

std::vector<ModelInfo> get_codex_models() {
  // Exactly one entry is the default, and it stands first; the functions that apply a configured
  // model keep both properties.
  return {entry("gpt-5.3-codex", "GPT-5.3 Codex", "openai", true),
          entry("gpt-5.2-codex", "GPT-5.2 Codex", "openai", false),
          entry("gpt-5.4", "GPT-5.4", "openai", false),
          entry("gpt-5.1-codex-max", "GPT-5.1 Codex Max", "openai", false),
          entry("gpt-5.1-codex-mini", "GPT-5.1 Codex Mini", "openai", false)};
}

// Puts the configured model first as the only default. With "gpt-5.4" configured, that entry moves
// ahead of "gpt-5.3-codex" and the others keep their order. A blank or missing name returns the
// list unchanged.
std::vector<ModelInfo> with_configured_codex_model(std::vector<ModelInfo> models,
                                                   const std::optional<std::string>& configured) {
  auto wanted = normalize_non_empty(configured);
  if (!wanted) return models;
  for (auto& m : models) m.is_default = false;
  auto it = std::ranges::find_if(models, [&](const ModelInfo& m) { return m.id == *wanted || m.model == *wanted; });
  // A model only the configuration names is listed by its name alone (no
  // description: the page shows its own words for the default).
  ModelInfo chosen = it != models.end() ? std::move(*it) : entry(*wanted, *wanted, "openai", true);
  // The entry was moved from above, so its empty shell is erased. This has to come before the
  // insert, which would invalidate the iterator.
  if (it != models.end()) models.erase(it);
  chosen.is_default = true;
  models.insert(models.begin(), std::move(chosen));
  return models;
}

std::vector<ModelInfo> get_configured_codex_models() {
  auto configured = codex::config::read_config_model(std::nullopt);
  // A configuration that can't be read is treated like one that names no model, and the built-in
  // default stays.
  return with_configured_codex_model(get_codex_models(), configured ? *configured : std::nullopt);
}

std::vector<ModelInfo> get_gemini_models() {
  std::vector<ModelInfo> models = {entry("gemini-2.5-pro", "Gemini 2.5 Pro", "google", true),
                                   entry("gemini-2.5-flash", "Gemini 2.5 Flash", "google", false)};
  auto configured = configured_gemini_model();
  if (!configured) return models;
  for (auto& m : models) m.is_default = false;
  // Matched by id only. With "gemini-2.5-flash" configured the list becomes flash, then pro, with
  // flash as the default; an unknown name is added in front, and both built-in entries stay after
  // it.
  auto it = std::ranges::find(models, *configured, &ModelInfo::id);
  if (it != models.end()) {
    // Moved out before the erase, which would otherwise destroy it, and inserted only after the
    // erase, because the insert may reallocate the vector.
    ModelInfo chosen = std::move(*it);
    models.erase(it);
    chosen.is_default = true;
    models.insert(models.begin(), std::move(chosen));
  } else {
    ModelInfo added = entry(*configured, *configured, "google", true).with_description("Configured in Gemini vendor settings");
    models.insert(models.begin(), std::move(added));
  }
  return models;
}

std::optional<std::filesystem::path> get_gemini_home_dir() {
  // The variable's own folder (the one gemini keeps .gemini in), home-expanded
  // but otherwise as given; the homeDir a session is then started with
  // resolves to the same .gemini folder.
  if (auto configured = env::get("GEMINI_CLI_HOME"); configured && !configured->empty()) {
    const std::string& value = *configured;
    // "~", "~/x" and "~\x" count as home-relative and are expanded; "~user/x" does not and is
    // returned literally.
    bool tilde_form = value == "~" || (value.size() > 2 && value[0] == '~' && (value[1] == '/' || value[1] == '\\'));
    if (tilde_form) return gemini_history::expand_home_prefixed_path(value);
    return std::filesystem::path(value);
  }
  auto home = user_home();
  if (!home) return std::nullopt;
  // The fallback names the .gemini folder itself, unlike the variable's value above, which is
  // returned without appending it.
  return *home / ".gemini";
}

// Trims the text and returns a copy of its own, since the trimmed view points into the argument. "
// a " gives "a", while "   " and an absent text both give none.
std::optional<std::string> normalize_non_empty(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = unicode::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Fills the overrides in two passes, environment first and then the "env" object of settings.json,
// so the file wins slot by slot. With ANTHROPIC_MODEL set to "a", a file value " b " gives "b",
// while a blank or missing one leaves "a".
ClaudeModelOverrides read_claude_model_overrides(const std::optional<std::filesystem::path>& claude_home) {
  struct Slot {
    std::string_view name;
    // A pointer to member lets one table drive both passes; a new slot needs only a new row.
    std::optional<std::string> ClaudeModelOverrides::*member;
  };
  static constexpr Slot kSlots[] = {{"ANTHROPIC_MODEL", &ClaudeModelOverrides::main},
                                    {"ANTHROPIC_DEFAULT_SONNET_MODEL", &ClaudeModelOverrides::sonnet},
                                    {"ANTHROPIC_DEFAULT_OPUS_MODEL", &ClaudeModelOverrides::opus},
                                    {"ANTHROPIC_DEFAULT_HAIKU_MODEL", &ClaudeModelOverrides::haiku},
                                    {"ANTHROPIC_REASONING_MODEL", &ClaudeModelOverrides::reasoning}};
  ClaudeModelOverrides out;
  for (const auto& slot : kSlots) out.*slot.member = normalize_non_empty(env_text(slot.name));
  // The home the sessions run with: the per-account one, not a fixed ~/.claude.
  auto home = claude_home ? claude_home : claude_home::resolve_effective_claude_home();
  if (!home) return out;
  auto settings = read_json_file(*home / "settings.json");
  // From here on, a missing or unusable file returns what the environment gave instead of losing
  // it.
  if (!settings || !settings->is_object()) return out;
  auto env_member = settings->find("env");
  if (env_member == settings->end()) return out;
  for (const auto& slot : kSlots) {
    // Assigned only when there is a value, as a plain assignment of none would erase the one from
    // the environment. An "env" that is not an object yields none for each slot.
    if (auto value = non_blank_member(*env_member, slot.name)) out.*slot.member = std::move(value);
  }
  return out;
}

// The id is the fixed name of the slot, and the configured value becomes both the shown name and
// the runtime model. The id therefore stays the same when the user configures another model. No
// value adds no entry.
void push_claude_settings_model_entry(std::vector<ModelInfo>& models, std::string_view id,
                                      const std::optional<std::string>& value, bool is_default,
                                      std::string_view description) {
  if (!value) return;
  ModelInfo info = ModelInfo::make(std::string(id), *value)
                       .with_runtime_model(*value)
                       .with_description(std::string(description))
                       .with_provider("anthropic")
                       .with_source("settings-override");
  info.is_default = is_default;
  models.push_back(std::move(info));
}

void apply_claude_model_overrides(std::vector<ModelInfo>& models, const ClaudeModelOverrides& overrides) {
  // Collected apart from models, so the entries can be put in front as one block, in the order of
  // the calls below.
  std::vector<ModelInfo> entries;
  push_claude_settings_model_entry(entries, "settings-main", overrides.main, true,
                                   "Use the default model configured by ANTHROPIC_MODEL");
  push_claude_settings_model_entry(entries, "settings-sonnet", overrides.sonnet, false,
                                   "Custom Sonnet model configured by ANTHROPIC_DEFAULT_SONNET_MODEL");
  push_claude_settings_model_entry(entries, "settings-opus", overrides.opus, false,
                                   "Custom Opus model configured by ANTHROPIC_DEFAULT_OPUS_MODEL");
  push_claude_settings_model_entry(entries, "settings-haiku", overrides.haiku, false,
                                   "Custom Haiku model configured by ANTHROPIC_DEFAULT_HAIKU_MODEL");
  push_claude_settings_model_entry(entries, "settings-reasoning", overrides.reasoning, false,
                                   "Reasoning model configured by ANTHROPIC_REASONING_MODEL");
  // Without overrides the list and its default stay untouched.
  if (entries.empty()) return;
  for (auto& m : models) m.is_default = false;
  models.insert(models.begin(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
}

// Keeps the first entry for each model. Since override entries are put at the front, running this
// afterwards keeps an override and drops a later built-in entry with the same model.
std::vector<ModelInfo> dedupe_models_preserve_order(std::vector<ModelInfo> models) {
  std::set<std::string> seen;
  std::vector<ModelInfo> out;
  for (auto& m : models) {
    // The key is the model, or the id when the model is blank. It is a reference into m, so it
    // must be inserted into seen, which copies it, before m is moved to out.
    const std::string& key = unicode::trim(m.model).empty() ? m.id : m.model;
    if (!seen.insert(key).second) continue;
    out.push_back(std::move(m));
  }
  return out;
}

Result<std::vector<ModelInfo>> get_opencode_models(const std::string& bin, const std::optional<std::string>& path_env) {
  process::RunOptions options{.argv = {bin, "models"}};
  if (path_env) {
    // The child gets a full copy of this process's environment with only PATH replaced. Passing
    // PATH alone would take away its other variables.
    env::EnvMap env = env::snapshot();
    env["PATH"] = *path_env;
    options.env = std::move(env);
  }
  auto output = [&] {
    // Held only while the command runs: the lambda's end releases it before the output is
    // examined.
    opencode::StoreSetupTurn turn;
    return process::run(std::move(options), core::Deadline::after(kOpenCodeModelsTimeout.get()));
  }();
  if (!output) {
    const std::string& error = output.error();
    if (output.error().kind() == ErrorKind::TimedOut) return Err("Timeout listing OpenCode models");
    // The prefix is cut so the message doesn't say twice that the start failed: "failed to spawn
    // opencode: X" becomes "Failed to execute opencode models: X". An error with other wording is
    // kept whole.
    const std::string prefix = "failed to spawn " + bin + ": ";
    std::string os_error = error.starts_with(prefix) ? error.substr(prefix.size()) : error;
    return Err("Failed to execute opencode models: " + os_error);
  }
  if (output->status.code != 0) {
    // The child's error text may hold any bytes, so it is made valid UTF-8 before it is trimmed
    // and put into the message.
    return Err("opencode models failed: " + std::string(unicode::trim(unicode::to_valid_utf8(output->stderr_text))));
  }
  return parse_opencode_models_output(unicode::to_valid_utf8(output->stdout_text));
}

std::vector<ModelInfo> parse_opencode_models_output(std::string_view text) {
  // Must outlive the loop, because rest, line and token are views into it.
  const std::string clean = strip_control_sequences(text);
  std::vector<ModelInfo> models;
  std::string_view rest = clean;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = unicode::trim(rest.substr(0, end));
    // At the last line, which may lack a newline, rest becomes empty and ends the loop; otherwise
    // it moves past the newline.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    std::size_t i = 0;
    // Takes the first token of the line that contains a slash, so "* openai/gpt-5 default" yields
    // "openai/gpt-5". A line without such a token, such as a heading, adds nothing.
    while (i < line.size()) {
      while (i < line.size() && is_space(line[i])) ++i;
      std::size_t start = i;
      while (i < line.size() && !is_space(line[i])) ++i;
      std::string_view token = line.substr(start, i - start);
      auto slash = token.find('/');
      if (token.empty() || slash == std::string_view::npos) continue;
      // Only the first slash separates provider and model: "a/b/c" gives provider "a" and model
      // "b/c", while the id keeps the whole token.
      ModelInfo info = ModelInfo::make(std::string(token), format_opencode_model_name(token.substr(0, slash),
                                                                                       token.substr(slash + 1)))
                           .with_provider(std::string(token.substr(0, slash)));
      models.push_back(std::move(info));
      break;
    }
  }
  // Returned early because the fallback below takes models.begin() and writes to it, which an
  // empty list does not allow.
  if (models.empty()) return models;
  // The default is the preferred id if listed, else the first "openai/" model, else the first of
  // all. Unlike in the Codex and Gemini lists, the chosen entry keeps its place.
  auto chosen = std::ranges::find(models, std::string("openai/gpt-5.3-codex"), &ModelInfo::id);
  if (chosen == models.end()) {
    chosen = std::ranges::find_if(models, [](const ModelInfo& m) { return m.id.starts_with("openai/"); });
  }
  if (chosen == models.end()) chosen = models.begin();
  chosen->is_default = true;
  return models;
}

// Capitalizes each part between dashes: "openai" with "gpt-5.3-codex" gives
// "OpenAI/Gpt-5.3-Codex". Providers other than the two named here are shown as they are.
std::string format_opencode_model_name(std::string_view provider, std::string_view model) {
  std::string out = provider == "opencode" ? "OpenCode" : provider == "openai" ? "OpenAI" : std::string(provider);
  out += '/';
  std::size_t start = 0;
  // The last part has no dash after it, so it is appended before the break. Empty parts add
  // nothing and their dashes stay: "a--b" becomes "A--B", and an empty model leaves just the
  // provider and the slash.
  while (true) {
    auto dash = model.find('-', start);
    out += capitalize_first(model.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) break;
    out += '-';
    start = dash + 1;
  }
  return out;
}

}  // namespace tolvex::engine::status
