#include "files/agent_files.h"

#include <filesystem>

#include "core/path_place.h"
#include "storage/file_read.h"

namespace tolvex::files {
namespace fs = std::filesystem;
using io::TextFileResponse;
using policy::FileKind;
using policy::FileScope;

namespace {

constexpr std::string_view kWorkspaceRoot = "workspace root";
constexpr std::string_view kClaudeMd = "CLAUDE.md";

Result<TextFileResponse> read_claude_md_in(const std::string& folder) {
  return io::read_text_file_within(folder, kClaudeMd, false, kWorkspaceRoot, kClaudeMd, false);
}

// The workspace's ".claude" folder, when it resolves inside the workspace and
// outside its `.git`: a cloned repository's link must not make a folder
// elsewhere its own.
std::optional<std::string> owned_claude_folder(const std::string& root) {
  std::string nested = (fs::path(root) / ".claude").string();
  if (!storage::path_exists(nested)) return std::nullopt;
  std::error_code ec;
  auto real_root = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  auto real_nested = fs::canonical(nested, ec);
  if (ec) return std::nullopt;
  // `.claude -> .git` resolves inside the workspace, yet its CLAUDE.md would
  // be the repository's own file.
  if (core::place_of_resolved(real_root, real_nested) != core::PathPlace::Inside) return std::nullopt;
  return nested;
}

// Which folder a read of the workspace's CLAUDE.md answers from.
std::string claude_md_folder(const std::string& root) {
  auto own = read_claude_md_in(root);
  if (own && own->exists) return root;
  auto nested = owned_claude_folder(root);
  if (!nested) return root;
  auto fallback = read_claude_md_in(*nested);
  if (fallback && fallback->exists) return *nested;
  return root;
}

}  // namespace

Result<std::string> agent_file_root(FileScope scope, const std::optional<std::string>& workspace_id,
                                      const AgentFileRoots& roots) {
  if (scope == FileScope::Global) {
    auto home = roots.codex_home ? roots.codex_home() : std::nullopt;
    if (!home) return Err("Unable to resolve CODEX_HOME");
    return home->string();
  }
  if (!workspace_id) return Err("workspaceId is required");
  auto path = roots.workspace_path ? roots.workspace_path(*workspace_id) : std::nullopt;
  if (!path) return Err("workspace not found");
  return *path;
}

Result<TextFileResponse> read_claude_md_with_fallback(const std::string& root) {
  auto own = read_claude_md_in(root);
  if (own && own->exists) return own;
  if (auto nested = owned_claude_folder(root)) {
    auto fallback = read_claude_md_in(*nested);
    if (fallback && fallback->exists) return fallback;
  }
  return own;
}

Status write_claude_md_with_fallback(const std::string& root, std::string_view content) {
  return io::write_text_file_within(claude_md_folder(root), kClaudeMd, content, false, kWorkspaceRoot, kClaudeMd,
                                    false);
}

Result<TextFileResponse> read_agent_file(FileScope scope, FileKind kind, const std::optional<std::string>& workspace_id,
                                        const AgentFileRoots& roots) {
  std::string root = TRY(agent_file_root(scope, workspace_id, roots));
  if (scope == FileScope::Workspace && kind == FileKind::Claude) return read_claude_md_with_fallback(root);
  auto p = TRY(policy::policy_for(scope, kind));
  return io::read_text_file_within(root, p.file_name, p.root_may_be_missing, p.root_label, p.file_name,
                                   p.follow_symlink);
}

Status write_agent_file(FileScope scope, FileKind kind, const std::optional<std::string>& workspace_id,
                       std::string_view content, const AgentFileRoots& roots) {
  std::string root = TRY(agent_file_root(scope, workspace_id, roots));
  if (scope == FileScope::Workspace && kind == FileKind::Claude) return write_claude_md_with_fallback(root, content);
  auto p = TRY(policy::policy_for(scope, kind));
  return io::write_text_file_within(root, p.file_name, content, p.create_root, p.root_label, p.file_name,
                                    p.follow_symlink, p.secret);
}

}  // namespace tolvex::files
