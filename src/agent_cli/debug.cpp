/*
 * Gathers what CLI discovery sees into one JSON object and draws a verdict from it.
 * get_cli_debug_info runs the codex resolver, the extended search and a plain PATH lookup for
 * claude and codex, and adds the proxy and other environment variables.
 * build_engine_environment_diagnosis searches for nothing itself: it reads the results back by
 * key, so names such as "codexFound" and "codexStandardWhich" must match in both functions. Text
 * that may not be valid UTF-8 is converted or dropped on the way in, because the JSON library
 * throws by default when it writes such text out.
 */
#include "agent_cli/debug.h"

#include <sys/utsname.h>

#include <nlohmann/json.hpp>

#include "agent_cli/discovery.h"
#include "agent_cli/codex_launch.h"
#include "core/json_util.h"
#include "core/env.h"
#include "core/strings.h"
#include "core/unicode.h"

namespace tolvex::agent_cli {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Both spellings are listed because programs differ in which one they read. The order here is also
// the order of configuredKeys.
constexpr std::string_view kProxyKeys[] = {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY",
                                           "http_proxy", "https_proxy", "all_proxy", "no_proxy"};

json path_or_null(const std::optional<fs::path>& value) {
  return value ? json(unicode::to_valid_utf8(value->native())) : json(nullptr);
}

// A value that is not valid UTF-8 is treated like an unset variable, so it shows up as null.
std::optional<std::string> text_var(const char* name) {
  auto value = env::get(name);
  if (!value || !unicode::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::string machine_arch() {
  struct utsname info;
  if (::uname(&info) != 0) return "unknown";
  return info.machine;
}

// The error_code form makes a path that cannot be examined count as absent instead of throwing.
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// A configured path feeds only the search for the program it names.
std::optional<fs::path> found_for(std::string_view name, const std::optional<std::string>& custom_bin) {
  // For "/opt/tools/Codex.cmd" the stem is "Codex", which matches "codex" in lower case, so the
  // path is used for codex and ignored in the search for claude.
  if (custom_bin) {
    std::string trimmed(unicode::trim(*custom_bin));
    if (!trimmed.empty()) {
      std::string stem = fs::path(trimmed).stem().native();
      if (stem.empty() || !unicode::is_valid_utf8(stem)) stem = trimmed;
      if (core::ascii_lower(stem) == name) return find_cli_binary(name, trimmed);
    }
  }
  return find_cli_binary(name, std::nullopt);
}

// Uses the process PATH alone, without the extra folders or a configured path; the verdict
// compares this result with the one from found_for.
std::optional<std::string> plain_which(std::string_view name) {
  auto path = env::get("PATH");
  if (!path) return std::nullopt;
  auto hit = process::find_executable(name, env::EnvMap{{"PATH", *path}});
  if (!hit) return std::nullopt;
  return unicode::to_valid_utf8(*hit);
}

// A missing key, a null and a blank string all come back as no value, so the caller has one case
// to test.
std::optional<std::string> usable_text(const json& info, const std::string& key) {
  auto it = info.find(key);
  if (it == info.end() || !it->is_string()) return std::nullopt;
  auto t = unicode::trim(it->get_ref<const std::string&>());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace

std::string redact_proxy_env_value(std::string_view key, std::string_view value) {
  if (core::ascii_lower(key) == "no_proxy") return std::string(value);
  auto trimmed = unicode::trim(value);
  if (trimmed.empty()) return std::string(value);
  auto scheme = trimmed.find("://");
  size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  auto at = trimmed.rfind('@');
  // Without text between the start and the '@' there are no credentials to hide, and the value
  // goes back as it came, untrimmed.
  if (at == std::string_view::npos || at <= start) return std::string(value);
  return std::string(trimmed.substr(0, start)) + "[redacted]@" + std::string(trimmed.substr(at + 1));
}

json proxy_env_snapshot() {
  json snapshot = json::object();
  for (auto key : kProxyKeys) {
    auto value = text_var(std::string(key).c_str());
    snapshot[std::string(key)] = value ? json(redact_proxy_env_value(key, *value)) : json(nullptr);
  }
  return snapshot;
}

json build_proxy_diagnosis(const json& snapshot) {
  json keys = json::array();
  bool proxy = false;
  for (auto key : kProxyKeys) {
    auto it = snapshot.find(std::string(key));
    // Absent keys, nulls and blank strings all count as not configured.
    if (it == snapshot.end() || !it->is_string() || unicode::trim(it->get_ref<const std::string&>()).empty()) continue;
    keys.push_back(std::string(key));
    // NO_PROXY only names exceptions. Set alone, it appears in configuredKeys but the category
    // stays "missingProxy".
    if (key != "NO_PROXY" && key != "no_proxy") proxy = true;
  }
  return json{{"category", proxy ? "proxyConfigured" : "missingProxy"},
              {"primarySource", proxy ? json("processEnv") : json(nullptr)},
              {"configuredKeys", std::move(keys)},
              {"processEnv", snapshot},
              {"valuesRedacted", true}};
}

json get_cli_debug_info(const std::optional<std::string>& custom_bin) {
  json info = json::object();
  info["platform"] = "linux";
  info["arch"] = machine_arch();
  // The configured path goes in here whatever program it names, unlike in found_for, which filters
  // it by name.
  auto context = resolve_codex_launch_context(custom_bin);
  info["resolvedBinaryPath"] = context.resolved_bin;
  info["wrapperKind"] = context.wrapper_kind;
  info["pathEnvUsed"] = json_util::text_or_null(context.path_env);
  auto snapshot = proxy_env_snapshot();
  // The diagnosis copies the snapshot, so it has to be built before the snapshot is moved into
  // info on the next step.
  info["proxyDiagnosis"] = build_proxy_diagnosis(snapshot);
  info["proxyEnvSnapshot"] = std::move(snapshot);
  json vars = json::object();
  for (const char* name : {"PATH", "USERPROFILE", "APPDATA", "LOCALAPPDATA", "ProgramFiles", "HOME"})
    vars[name] = json_util::text_or_null(text_var(name));
  info["envVars"] = std::move(vars);
  json folders = json::array();
  // This may run npm. The searches further down build the same folder list again and normally get
  // npm's answer from its short-lived cache.
  for (const auto& folder : get_extra_search_paths()) {
    std::error_code ec;
    folders.push_back({{"path", unicode::to_valid_utf8(folder.native())},
                       {"exists", entry_exists(folder)},
                       {"isDir", fs::is_directory(folder, ec)},
                       {"hasCodexCmd", entry_exists(folder / "codex.cmd")},
                       {"hasClaudeCmd", entry_exists(folder / "claude.cmd")}});
  }
  info["extraSearchPaths"] = std::move(folders);
  info["claudeFound"] = path_or_null(found_for("claude", custom_bin));
  info["codexFound"] = path_or_null(found_for("codex", custom_bin));
  info["claudeStandardWhich"] = json_util::text_or_null(plain_which("claude"));
  info["codexStandardWhich"] = json_util::text_or_null(plain_which("codex"));
  info["customBin"] = json_util::text_or_null(custom_bin);
  info["combinedSearchPaths"] = unicode::to_valid_utf8(build_search_paths(custom_bin));
  return info;
}

json build_engine_environment_diagnosis(std::string_view engine, const std::optional<std::string>& configured_path,
                                        const json& debug_info) {
  // An engine other than claude is diagnosed as codex.
  std::string name = core::ascii_lower(engine) == "claude" ? "claude" : "codex";
  auto fallback = usable_text(debug_info, name + "Found");
  auto gui = usable_text(debug_info, name + "StandardWhich");
  auto resolved = usable_text(debug_info, "resolvedBinaryPath");

  std::optional<std::string> configured;
  if (configured_path) {
    std::string t(unicode::trim(*configured_path));
    // Only text with a slash or backslash is taken as a path. A bare name such as "codex" is left
    // to the search and cannot be reported as a missing file.
    if (!t.empty() && t.find_first_of("/\\") != std::string::npos) configured = t;
  }

  std::string category;
  bool missed = false;
  // Tested first, so a missing configured path outranks the other verdicts; missedByGuiPath still
  // tells whether only the extended search found the program.
  if (configured && !entry_exists(*configured)) {
    category = "configuredPathMissing";
    missed = fallback && !gui;
  } else if (fallback && !gui) {
    category = "environmentDrift";
    missed = true;
  } else if (!fallback || !gui || *fallback == *gui) {
    // A hit on one side only can here be just the plain PATH, as the reverse was taken above. That
    // case and two equal paths are "resolved"; no hit at all is "notFound".
    category = !fallback && !gui ? "notFound" : "resolved";
  } else {
    // The paths are compared as text, for example "/usr/local/bin/codex" against "/usr/bin/codex";
    // two links to one file count as different.
    category = "pathPrecedenceDiffers";
  }
  // A new category needs a row here, because at() throws for a key that is not in the map.
  static const std::map<std::string, std::string> kMessages = {
      {"resolved", "Executable is visible to the runtime resolver."},
      {"notFound", "Executable was not found by the runtime resolver."},
      {"pathPrecedenceDiffers", "Extended resolver and GUI process PATH resolve different executables."},
      {"environmentDrift", "Executable was found by platform fallback but not by the GUI process PATH."},
      {"configuredPathMissing", "Configured executable path does not exist."},
  };
  return json{{"category", category},
              {"message", kMessages.at(category)},
              {"configuredPath", json_util::text_or_null(configured)},
              {"configuredPathMissing", category == "configuredPathMissing"},
              {"guiPathBinary", json_util::text_or_null(gui)},
              {"fallbackBinary", json_util::text_or_null(fallback)},
              {"resolvedBinaryPath", json_util::text_or_null(resolved)},
              {"missedByGuiPath", missed}};
}

}  // namespace tolvex::agent_cli
