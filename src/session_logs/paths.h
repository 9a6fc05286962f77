#pragma once
// The path rules every session-log reader shares: which folder a recorded
// working folder belongs to, and the folder name Claude gives a project.

#include <string>
#include <string_view>
#include <vector>

namespace tolvex::session_logs {

// Trimmed, backslashes as slashes, trailing slashes removed ("/" stays).
std::string normalize_posix_workspace_match_path(std::string_view path);
std::vector<std::string> build_posix_workspace_match_variants(std::string_view path);
// True when `path` is the workspace's folder or lies below it (a "/private"
// twin of either side counts as the same folder).
bool path_matches_workspace(std::string_view path, std::string_view workspace_path);

// Claude's project folder name for a working folder: every character other
// than an ASCII letter or digit becomes "-" (one per scalar).
std::string encode_claude_project_path(std::string_view path);

}  // namespace tolvex::session_logs
