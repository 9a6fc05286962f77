#pragma once
// The transcripts a workspace's listings look at: the workspace's own project
// folders (whose transcripts may belong to it by their folder alone), then
// every other project folder, each transcript with its subagents.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "engine/claude_history/paths.h"
#include "engine/claude_history/records.h"

namespace tolvex::engine::claude_history {

enum class WalkMode {
  SessionList,         // listing order; an unlistable project folder fails the walk
  AllFacts,            // sorted by path; unlistable folders are diagnostics
  WorkspaceOnlyFacts,  // the same over the workspace's folders only (siblings still by working folder)
};

struct TranscriptCandidate {
  std::filesystem::path path;
  std::optional<std::string> parent_session_id;  // set for a subagent transcript
  bool allow_fallback = false;
};

struct CandidateWalk {
  std::vector<TranscriptCandidate> candidates;  // main transcripts, then subagents
  std::size_t main_count = 0;
  std::vector<ClaudeSessionScanDiagnostic> diagnostics;
  bool any_folder = false;  // some project folder exists
};

Result<CandidateWalk> walk_transcript_candidates(const std::filesystem::path& projects_dir,
                                                 std::string_view workspace_path, WalkMode mode);

// The subagent id of agent-<id>.jsonl under a parent; none when invalid.
std::optional<ClaudeSubagentSessionId> subagent_id_of(const std::filesystem::path& path, const std::string& parent);
// The fact of a subagent transcript as its listing shows it: its id, parent
// and the description and type of its metadata file.
void apply_subagent_meta(ClaudeSessionSourceFact& fact, const ClaudeSubagentSessionId& id,
                         const std::filesystem::path& path);

}  // namespace tolvex::engine::claude_history
