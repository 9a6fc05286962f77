/*
 * Turns environment variables and workspace settings into the folder Codex uses. Both the
 * CODEX_HOME variable and a workspace's own setting pass through normalize_codex_home, which trims
 * the text and expands a leading reference through the variable lookups. A workspace lookup tries
 * the settings first and ends at the default home, which itself ends at the user's home folder.
 * Nothing is cached, so each call sees the environment as it is then.
 */
#include "codex/home.h"

#include "core/env.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "types/workspace.h"

namespace tolvex::codex::home {

namespace fs = std::filesystem;

namespace {

// A variable counts only when its value is text with something besides white space.
std::optional<std::string> set_var(const std::string& name) {
  // Trimming only decides whether the value is blank; the value is returned with its white space,
  // which join_env_path later removes.
  auto value = env::get(name);
  if (!value || !unicode::is_valid_utf8(*value) || unicode::trim(*value).empty()) return std::nullopt;
  return value;
}

bool is_ascii_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::optional<fs::path> expand_reference(std::string_view name, std::string_view rest) {
  if (name.empty()) return std::nullopt;
  auto value = resolve_env_var(name);
  if (!value) return std::nullopt;
  return join_env_path(*value, rest);
}

// The text must not be empty, since front() is read at once; normalize_codex_home makes sure of
// that. An empty result tells it to keep the text literally.
std::optional<fs::path> expand(std::string_view text) {
  if (text.front() == '~') {
    // Forms such as "~name" are not expanded.
    if (text != "~" && !text.starts_with("~/")) return std::nullopt;
    auto home = resolve_home_dir();
    if (!home) return std::nullopt;
    if (text == "~") return fs::path(*home);
    return fs::path(*home) / text.substr(2);
  }
  if (text.front() == '$') {
    if (text.size() > 1 && text[1] == '{') {
      auto close = text.find('}', 2);
      if (close == std::string_view::npos) return std::nullopt;
      return expand_reference(text.substr(2, close - 2), text.substr(close + 1));
    }
    size_t end = 1;
    while (end < text.size() && is_ascii_word_char(text[end])) ++end;
    // The name ends at the first character that is not a letter, digit or underscore: "$HOME/x"
    // gives "HOME" and "/x". A lone "$" gives an empty name, which expand_reference turns down.
    return expand_reference(text.substr(1, end - 1), text.substr(end));
  }
  if (text.front() == '%') {
    auto close = text.find('%', 1);
    if (close == std::string_view::npos) return std::nullopt;
    return expand_reference(text.substr(1, close - 1), text.substr(close + 1));
  }
  return std::nullopt;
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

std::optional<fs::path> setting_home(const types::WorkspaceEntry& entry) {
  if (!entry.settings.codex_home) return std::nullopt;
  auto home = normalize_codex_home(*entry.settings.codex_home);
  if (!home) return std::nullopt;
  if (home->is_absolute()) return home;
  // A relative path is resolved against the folder of the entry that holds the setting, so a
  // worktree using its parent's setting gets a path under the parent.
  return fs::path(entry.path) / *home;
}

void note_ignored_repository_home(const fs::path& folder) {
  if (is_folder(folder))
    log::info("[codex_home] ignored {}: name it in the workspace's Codex home setting to use it",
              folder.native());
}

}  // namespace

std::optional<std::string> resolve_home_dir() {
  if (auto home = set_var("HOME")) return home;
  return set_var("USERPROFILE");
}

std::optional<std::string> resolve_env_var(std::string_view name) {
  if (core::ascii_lower(name) == "home") {
    if (auto home = resolve_home_dir()) return home;
  }
  std::string exact(name);
  if (auto value = set_var(exact)) return value;
  std::string upper = ascii_upper(name);
  // The comparisons avoid looking up the same spelling twice.
  if (upper != exact) {
    if (auto value = set_var(upper)) return value;
  }
  std::string lower = core::ascii_lower(name);
  if (lower != exact && lower != upper) {
    if (auto value = set_var(lower)) return value;
  }
  return std::nullopt;
}

// Leading separators must go, because joining an absolute path with the / operator would discard
// the base: "/home/u" and "/x" would give "/x" rather than "/home/u/x".
fs::path join_env_path(std::string_view value, std::string_view rest) {
  fs::path base(unicode::trim(value));
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  // Appending an empty path would add a trailing separator to the base.
  if (rest.empty()) return base;
  return base / rest;
}

std::optional<fs::path> normalize_codex_home(std::string_view text) {
  auto trimmed = unicode::trim(text);
  if (trimmed.empty()) return std::nullopt;
  if (auto expanded = expand(trimmed)) return expanded;
  return fs::path(trimmed);
}

std::optional<fs::path> resolve_default_codex_home() {
  if (auto value = env::get("CODEX_HOME"); value && unicode::is_valid_utf8(*value)) {
    // A blank CODEX_HOME gives nothing here and falls through to the home folder.
    if (auto home = normalize_codex_home(*value)) return home;
  }
  if (auto home = resolve_home_dir()) return fs::path(*home) / ".codex";
  return std::nullopt;
}

std::optional<fs::path> resolve_workspace_codex_home(const types::WorkspaceEntry& workspace,
                                                     const types::WorkspaceEntry* parent) {
  if (auto home = setting_home(workspace)) return home;
  if (workspace.kind == types::WorkspaceKind::Worktree && parent) {
    if (auto home = setting_home(*parent)) return home;
    note_ignored_repository_home(fs::path(parent->path) / ".tovarine");
  }
  note_ignored_repository_home(fs::path(workspace.path) / ".tovarine");
  return resolve_default_codex_home();
}

}  // namespace tolvex::codex::home
