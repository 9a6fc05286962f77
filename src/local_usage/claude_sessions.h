#pragma once
// Claude transcripts: one summary per session, from the session's own
// transcript alone (the transcripts of its sub-agents, in the session's
// "subagents" folder, are not read and count towards nothing), and the usage
// of a session's last reply.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"
#include "local_usage/codex_sessions.h"
#include "types/local_usage.h"

namespace tolvex::local_usage {

// The summary of each session, in folder order.
Result<SummaryRefs> claude_session_summary_refs(const std::optional<std::string>& workspace_path);
// The same, and in `copies`, beside each ref, a copy of the summaries made
// by this scan (the others' copies are left empty): made by the threads that
// read the sessions' files, they cost no time after the reads.
using SummaryCopies = std::vector<std::unique_ptr<types::LocalUsageSessionSummary>>;
Result<SummaryRefs> claude_session_summary_refs(const std::optional<std::string>& workspace_path,
                                                SummaryCopies& copies);
// Newest first.
Result<std::vector<types::LocalUsageSessionSummary>> scan_claude_session_summaries(
    const std::optional<std::string>& workspace_path);
Result<void> scan_claude_project_summaries(const std::filesystem::path& folder,
                                           std::vector<types::LocalUsageSessionSummary>& out);

// A session's transcript (sub-agents' transcripts are not read).
struct ClaudeSessionFiles {
  std::filesystem::path transcript;
  std::string session_id;
};
// The project folders to read, in name order: the workspace's, or all.
std::vector<std::filesystem::path> claude_project_folders(const std::filesystem::path& projects,
                                                          const std::optional<std::string>& workspace_path);
// The sessions of one project folder, in name order.
void list_claude_project(const std::filesystem::path& folder, std::vector<ClaudeSessionFiles>& out);
// The sessions of the folders, folder after folder, each in name order (the
// folders are listed side by side).
std::vector<ClaudeSessionFiles> list_claude_projects(const std::vector<std::filesystem::path>& folders);

// Every transcript of the sessions, with the session each belongs to.
void claude_session_transcripts(const std::vector<ClaudeSessionFiles>& sessions,
                                std::vector<std::filesystem::path>& files, std::vector<std::string>& owners);
// The same, the paths moved out of the sessions.
void claude_session_transcripts(std::vector<ClaudeSessionFiles>&& sessions, std::vector<std::filesystem::path>& files,
                                std::vector<std::string>& owners);

// Tokens of one transcript file, each reply once (timestamp 0 when none).
struct ClaudeFileTotals {
  std::int64_t max_timestamp = 0;
  std::optional<std::string> model;
  std::optional<std::string> summary;
  std::int64_t input = 0;
  std::int64_t output = 0;
  std::int64_t cache_write = 0;
  std::int64_t cache_read = 0;
  double cost = 0.0;
  bool operator==(const ClaudeFileTotals&) const = default;
};
// `session_id` is the session the file belongs to: lines a fork copied from
// another session count nothing.
ClaudeFileTotals read_claude_file_totals(const std::filesystem::path& path, const std::string& session_id,
                                         session_logs::LineReader reader = session_logs::LineReader::Fast);

// The usage of the last reply with usage; none when there is none (or the
// session's transcript is not found or not read).
Result<std::optional<types::ClaudeLastUsage>> claude_session_last_usage(const std::string& workspace_path, const std::string& session_id);

}  // namespace tolvex::local_usage
