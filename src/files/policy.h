#pragma once
// Which agent file a (scope, kind) pair means and how it may be reached.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tolvex::files::policy {

enum class FileScope { Workspace, Global };
enum class FileKind { Agents, Claude, Config, Auth };

std::string_view to_string(FileScope scope);  // "workspace", "global"
std::string_view to_string(FileKind kind);    // "agents", "claude", "config", "auth"
std::optional<FileScope> parse_file_scope(std::string_view text);
std::optional<FileKind> parse_file_kind(std::string_view text);

struct FilePolicy {
  std::string file_name;
  std::string root_label;
  bool root_may_be_missing = false;
  bool create_root = false;
  bool follow_symlink = false;
  // Credential files are created readable by the user only.
  bool secret = false;
};

// "config.toml is only supported for global scope" /
// "auth.json is only supported for global scope".
Result<FilePolicy> policy_for(FileScope scope, FileKind kind);

}  // namespace tolvex::files::policy
