#include "files/policy.h"

namespace tolvex::files::policy {

std::string_view to_string(FileScope scope) { return scope == FileScope::Workspace ? "workspace" : "global"; }

std::string_view to_string(FileKind kind) {
  switch (kind) {
    case FileKind::Agents: return "agents";
    case FileKind::Claude: return "claude";
    case FileKind::Config: return "config";
    case FileKind::Auth: return "auth";
  }
  return "agents";
}

std::optional<FileScope> parse_file_scope(std::string_view text) {
  if (text == "workspace") return FileScope::Workspace;
  if (text == "global") return FileScope::Global;
  return std::nullopt;
}

std::optional<FileKind> parse_file_kind(std::string_view text) {
  for (FileKind k : {FileKind::Agents, FileKind::Claude, FileKind::Config, FileKind::Auth})
    if (to_string(k) == text) return k;
  return std::nullopt;
}

Result<FilePolicy> policy_for(FileScope scope, FileKind kind) {
  if (scope == FileScope::Global) {
    switch (kind) {
      case FileKind::Agents: return FilePolicy{"AGENTS.md", "CODEX_HOME", true, true, true};
      case FileKind::Claude: return FilePolicy{"CLAUDE.md", "CODEX_HOME", true, true, true};
      case FileKind::Config: return FilePolicy{"config.toml", "CODEX_HOME", true, true, false};
      case FileKind::Auth: return FilePolicy{"auth.json", "CODEX_HOME", true, false, false, true};
    }
  }
  switch (kind) {
    case FileKind::Agents: return FilePolicy{"AGENTS.md", "workspace root", false, false, false};
    case FileKind::Claude: return FilePolicy{"CLAUDE.md", "workspace root", false, false, false};
    case FileKind::Config: return Err("config.toml is only supported for global scope");
    case FileKind::Auth: return Err("auth.json is only supported for global scope");
  }
  return Err("unknown file kind");
}

}  // namespace tolvex::files::policy
