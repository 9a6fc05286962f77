#include "engine/claude_history/walk.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <unordered_set>

#include "core/file_io.h"
#include "core/unicode.h"
#include "session_logs/log_scan.h"

namespace tolvex::engine::claude_history {

namespace fs = std::filesystem;
using Code = ClaudeSessionScanDiagnosticCode;

namespace {

struct FolderToWalk {
  fs::path path;
  bool allow_fallback = false;
};

std::string strip_jsonl(std::string name) {
  while (name.ends_with(".jsonl")) name.resize(name.size() - 6);
  return name;
}

// One find of a folder: a transcript, a subagent's transcript (parent set),
// or a subagent folder that cannot be listed (unlistable, parent set).
struct FolderFind {
  fs::path path;
  std::optional<std::string> parent;
  bool unlistable = false;
};

struct FolderFinds {
  bool exists = false;
  bool listed = false;
  int error = 0;                  // why it could not be listed
  std::vector<FolderFind> finds;  // in listing order, each transcript before its subagents
};

FolderFinds find_in_folder(const FolderToWalk& folder, bool facts) {
  FolderFinds out;
  std::error_code ec;
  if (!fs::exists(folder.path, ec)) return out;
  out.exists = true;
  // Listings are kept while a folder is unchanged (session_logs::list_folder),
  // so a repeated walk reads no folder again.
  auto listing = session_logs::list_folder(folder.path);
  if (!listing) {
    out.error = ::access(folder.path.c_str(), R_OK | X_OK) == 0 ? EIO : errno;
    return out;
  }
  out.listed = true;
  // Session folders are known by name, so only a transcript that has one
  // is looked into for subagents.
  std::unordered_set<std::string_view> subfolders;
  for (const auto& e : listing->entries)
    if (e.type == DT_DIR || e.type == DT_LNK || e.type == DT_UNKNOWN) subfolders.insert(e.name);
  for (const auto& e : listing->entries) {
    const std::string& name = e.name;
    if (!unicode::is_valid_utf8(name) || !name.ends_with(".jsonl") || name.starts_with("agent-")) continue;
    out.finds.push_back({folder.path / name, std::nullopt});
    std::string session_name = name.substr(0, name.size() - 6);
    if (!subfolders.contains(session_name)) continue;
    fs::path sub_dir = folder.path / session_name / "subagents";
    // Listed first: only a folder that cannot be listed needs a look whether it is there.
    auto sub = session_logs::list_folder(sub_dir);
    if (!sub) {
      std::error_code sub_ec;
      if (!fs::exists(sub_dir, sub_ec) || sub_ec) continue;
      // A folder that cannot be listed never fails a list: it is reported.
      if (facts) out.finds.push_back({std::move(sub_dir), strip_jsonl(name), true});
      continue;
    }
    std::string parent = strip_jsonl(name);
    for (const auto& se : sub->entries) {
      if (!unicode::is_valid_utf8(se.name) || !se.name.starts_with("agent-") || !se.name.ends_with(".jsonl")) continue;
      out.finds.push_back({sub_dir / se.name, parent});
    }
  }
  return out;
}

}  // namespace

Result<CandidateWalk> walk_transcript_candidates(const fs::path& projects_dir, std::string_view workspace_path,
                                                 WalkMode mode) {
  std::vector<FolderToWalk> folders;
  auto has = [&](const fs::path& p) {
    return std::any_of(folders.begin(), folders.end(), [&](const auto& f) { return f.path == p; });
  };
  // Sibling folders (another project whose name extends the workspace's)
  // attribute by recorded working folder only.
  for (auto& d : claude_project_dirs_with_kind(projects_dir, workspace_path))
    if (!has(d.path)) folders.push_back({std::move(d.path), !d.sibling});
  if (mode != WalkMode::WorkspaceOnlyFacts) {
    for (auto& d : all_claude_project_dirs(projects_dir))
      if (!has(d)) folders.push_back({std::move(d), false});
  }

  // Folders are listed in parallel (a session folder with subagents is one
  // more listing each); what they hold is then taken in folder order, the
  // first of two equal paths winning.
  bool facts = mode != WalkMode::SessionList;
  std::vector<FolderFinds> finds(folders.size());
  session_logs::parallel_for(folders.size(), [&](std::size_t i) { finds[i] = find_in_folder(folders[i], facts); });
  CandidateWalk walk;
  std::unordered_set<std::string> taken;  // native paths: cheaper than path order
  std::vector<TranscriptCandidate> mains, subagents;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    auto& found = finds[i];
    if (!found.exists) continue;
    walk.any_folder = true;
    if (!found.listed) {
      if (!facts) return Err("Failed to read Claude project directory: " + core::os_error_text(found.error));
      walk.diagnostics.push_back(build_scan_diagnostic(Code::UnreadableFile, folders[i].path, std::nullopt, std::nullopt));
      continue;
    }
    for (auto& f : found.finds) {
      if (f.unlistable) {
        walk.diagnostics.push_back(build_scan_diagnostic(Code::UnreadableFile, f.path, f.parent, std::nullopt));
        continue;
      }
      if (!taken.insert(f.path.native()).second) continue;
      auto& to = f.parent ? subagents : mains;
      to.push_back({std::move(f.path), std::move(f.parent), folders[i].allow_fallback});
    }
  }
  if (facts) {
    auto by_path = [](const auto& a, const auto& b) { return a.path < b.path; };
    std::sort(mains.begin(), mains.end(), by_path);
    std::sort(subagents.begin(), subagents.end(), by_path);
  }
  walk.main_count = mains.size();
  walk.candidates = std::move(mains);
  walk.candidates.insert(walk.candidates.end(), std::make_move_iterator(subagents.begin()),
                         std::make_move_iterator(subagents.end()));
  return walk;
}

}  // namespace tolvex::engine::claude_history
