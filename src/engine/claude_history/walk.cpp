#include "engine/claude_history/walk.h"

#include <algorithm>
#include <set>

#include "core/file_io.h"
#include "core/unicode.h"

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

  CandidateWalk walk;
  std::set<fs::path> taken;
  std::vector<TranscriptCandidate> mains, subagents;
  bool facts = mode != WalkMode::SessionList;
  for (const auto& folder : folders) {
    std::error_code ec;
    if (!fs::exists(folder.path, ec)) continue;
    walk.any_folder = true;
    fs::directory_iterator it(folder.path, ec);
    if (ec) {
      if (!facts) return Err("Failed to read Claude project directory: " + core::os_error_text(ec));
      walk.diagnostics.push_back(build_scan_diagnostic(Code::UnreadableFile, folder.path, std::nullopt, std::nullopt));
      continue;
    }
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::string name = it->path().filename().native();
      if (!unicode::is_valid_utf8(name) || !name.ends_with(".jsonl") || name.starts_with("agent-")) continue;
      if (taken.insert(it->path()).second) mains.push_back({it->path(), std::nullopt, folder.allow_fallback});
      std::string parent = strip_jsonl(name);
      fs::path sub_dir = fs::path(it->path()).replace_extension() / "subagents";
      std::error_code sub_ec;
      if (!fs::exists(sub_dir, sub_ec) || sub_ec) continue;
      fs::directory_iterator sub(sub_dir, sub_ec);
      if (sub_ec) {
        // A folder that cannot be listed never fails a list: it is reported.
        if (facts) walk.diagnostics.push_back(build_scan_diagnostic(Code::UnreadableFile, sub_dir, parent, std::nullopt));
        continue;
      }
      for (; !sub_ec && sub != fs::directory_iterator(); sub.increment(sub_ec)) {
        std::string sub_name = sub->path().filename().native();
        if (!unicode::is_valid_utf8(sub_name) || !sub_name.starts_with("agent-") || !sub_name.ends_with(".jsonl"))
          continue;
        if (taken.insert(sub->path()).second) subagents.push_back({sub->path(), parent, folder.allow_fallback});
      }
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
