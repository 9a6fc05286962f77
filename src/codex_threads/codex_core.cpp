/*
 * Resolves a workspace id to its Codex home, then reads the configured model from it or appends an
 * approval rule under it. Both operations go through the same lookup, so they agree on the
 * directory and on its errors.
 */
#include "codex_threads/codex_core.h"

#include "codex/config.h"
#include "codex/home.h"
#include "core/unicode.h"
#include "rules/rules.h"

namespace tolvex::codex_threads {

namespace fs = std::filesystem;

Result<fs::path> workspace_codex_home(const WorkspaceTable& workspaces, std::string_view workspace_id) {
  std::optional<types::WorkspaceEntry> entry;
  std::optional<types::WorkspaceEntry> parent;
  // Entry and parent are copied out, so the home is resolved after the table access has ended. A
  // parent id that is not in the table counts as no parent.
  workspaces.with([&](const storage::WorkspaceMap& map) {
    auto it = map.find(std::string(workspace_id));
    if (it == map.end()) return;
    entry = it->second;
    if (entry->parent_id) {
      if (auto p = map.find(*entry->parent_id); p != map.end()) parent = p->second;
    }
  });
  if (!entry) return Err("workspace not found");
  auto home = codex::home::resolve_workspace_codex_home(*entry, parent ? &*parent : nullptr);
  if (!home) home = codex::home::resolve_default_codex_home();
  if (!home) return Err("Unable to resolve CODEX_HOME");
  return *home;
}

Result<fs::path> remember_approval_rule_core(const WorkspaceTable& workspaces, std::string_view workspace_id,
                                             const std::vector<std::string>& command) {
  std::vector<std::string> tokens;
  // {" git ", "", "status"} becomes {"git", "status"}. A command of blanks only is refused before
  // any file is touched.
  for (const auto& token : command)
    if (auto trimmed = unicode::trim(token); !trimmed.empty()) tokens.emplace_back(trimmed);
  if (tokens.empty()) return Err("empty command");
  auto rules = TRY(workspace_codex_home(workspaces, workspace_id)) / "rules" / "default.rules";
  TRY(rules::append_prefix_rule(rules, tokens));
  // The path goes back to the page as JSON text, which has to be UTF-8.
  if (!unicode::is_valid_utf8(rules.native())) return Err("path contains invalid UTF-8 characters");
  return rules;
}

Result<std::optional<std::string>> get_config_model_core(const WorkspaceTable& workspaces,
                                                         std::string_view workspace_id) {
  auto home = TRY(workspace_codex_home(workspaces, workspace_id));
  return codex::config::read_config_model(home);
}

}  // namespace tolvex::codex_threads
