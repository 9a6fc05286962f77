/*
 * Plain value types that pass between the transcript scan, the session listing and the JSON codec.
 * A scan fills a ClaudeSessionScanOutcome with diagnostics and, if the transcript is accepted, a
 * source fact; into_summary consumes that fact to make the row a listing shows. Absent values are
 * std::optional throughout, so "unknown" never has to be written as zero or an empty string. The
 * traits at the end connect the types to the codec, and the schemas behind them must be kept in
 * step with the members.
 */
#pragma once
// The records of the Claude history: session summaries, loaded transcripts
// and their deferred images, the source facts and scan diagnostics the
// session catalog attributes sessions with, and a fork's answer.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "types/json_codec.h"

namespace tolvex::engine::claude_history {

// One row of a session listing. The defaulted comparison covers every member, so two rows for the
// same session differ as soon as its count or size has moved on.
struct ClaudeSessionSummary {
  std::string session_id;
  std::string first_message;
  // Milliseconds since the Unix epoch, as is created_at. A listing sorts by this value, newest
  // first.
  std::int64_t updated_at = 0;
  std::int64_t created_at = 0;
  std::uint64_t message_count = 0;
  std::optional<std::uint64_t> file_size_bytes;
  std::optional<std::string> cwd;
  std::optional<std::string> attribution_status;
  std::optional<std::string> attribution_reason;
  // Set for a subagent's session and empty for a root one. The listing limit relies on this to
  // keep parents and their subagents together.
  std::optional<std::string> parent_session_id;
  std::optional<std::string> subagent_type;
  bool operator==(const ClaudeSessionSummary&) const = default;
};

// Equality includes message_id and media_type, so two locators with the same session, line and
// block still differ if just one of them carries a message id.
struct ClaudeDeferredImageLocator {
  std::string session_id;
  std::uint64_t line_index = 0;
  std::uint64_t block_index = 0;
  std::optional<std::string> message_id;
  std::string media_type;
  bool operator==(const ClaudeDeferredImageLocator&) const = default;
};

struct ClaudeDeferredImage {
  ClaudeDeferredImageLocator locator;
  std::string media_type;
  std::uint64_t estimated_byte_size = 0;
  std::string reason;
  bool operator==(const ClaudeDeferredImage&) const = default;
};

struct ClaudeHydratedImage {
  ClaudeDeferredImageLocator locator;
  std::string src;
  std::string media_type;
  std::uint64_t byte_size = 0;
};

struct ClaudeSessionMessage {
  std::string id;
  std::string role;
  std::string text;
  std::vector<std::string> images;
  std::vector<ClaudeDeferredImage> deferred_images;
  std::optional<std::string> timestamp;
  std::string kind;
  std::optional<std::string> tool_type;
  std::optional<std::string> title;
  // Holds whatever JSON value the tool had, of any shape. An empty optional is not the same as an
  // optional holding a JSON null.
  std::optional<nlohmann::json> tool_input;
  std::optional<nlohmann::json> tool_output;
  std::optional<std::string> status;
};

// Each counter is optional on its own, so a missing count can be told from a count of 0.
struct ClaudeSessionUsage {
  std::optional<std::int64_t> input_tokens;
  std::optional<std::int64_t> output_tokens;
  std::optional<std::int64_t> cache_creation_input_tokens;
  std::optional<std::int64_t> cache_read_input_tokens;
};

struct ClaudeSessionLoadResult {
  std::vector<ClaudeSessionMessage> messages;
  std::optional<ClaudeSessionUsage> usage;
};

// One folder a recorded working folder is matched against, and the reason a
// match gives.
struct ClaudeSessionAttributionScope {
  // Matched against the cwd recorded in the transcript, not against the place where the transcript
  // file lies.
  std::filesystem::path path;
  // Copied into attribution_reason of the fact when this scope is the first to match.
  std::string reason;
};

// The numeric values index EnumTraits::names below. Add, remove or move an enumerator only
// together with its name at the same position, and adjust the array size.
enum class ClaudeSessionScanDiagnosticCode {
  UnreadableFile,
  EmptyTranscript,
  MissingSessionId,
  CwdOutsideAttributionScope,
  MissingCwdWithoutFallback,
  MalformedTranscript,
};
std::string_view diagnostic_code_text(ClaudeSessionScanDiagnosticCode code);

// Describes one problem with one file. The session id and cwd are those known when the problem was
// reported, so they can be missing although the transcript has them: a file that cannot be opened
// has an id from its name but no cwd.
struct ClaudeSessionScanDiagnostic {
  ClaudeSessionScanDiagnosticCode code = ClaudeSessionScanDiagnosticCode::UnreadableFile;
  std::string reason;
  std::string physical_path;
  std::optional<std::string> session_id;
  std::optional<std::string> cwd;
  bool operator==(const ClaudeSessionScanDiagnostic&) const = default;
};

// What a scan learned about one accepted transcript. For a subagent, apply_subagent_meta
// afterwards replaces the ids and may replace the first message.
struct ClaudeSessionSourceFact {
  std::string canonical_session_id;
  std::string display_session_id;
  std::string physical_path;
  std::optional<std::string> claude_project_dir;
  std::optional<std::string> cwd;
  std::optional<std::string> parent_session_id;
  std::optional<std::string> first_real_user_message;
  std::int64_t updated_at = 0;
  std::int64_t created_at = 0;
  std::uint64_t message_count = 0;
  std::optional<std::uint64_t> file_size_bytes;
  std::optional<std::int64_t> file_mtime_ms;
  // "complete" if every line could be read and parsed, otherwise "partial".
  std::string source_health;
  std::optional<std::string> attribution_status;
  std::optional<std::string> attribution_reason;
  std::optional<std::string> subagent_type;
  bool operator==(const ClaudeSessionSourceFact&) const = default;
};

// The two members are not alternatives: a transcript with usable messages and one broken line
// gives both a fact and a diagnostic. A scan that yields no fact leaves at least one diagnostic
// saying why.
struct ClaudeSessionScanOutcome {
  std::optional<ClaudeSessionSourceFact> fact;
  std::vector<ClaudeSessionScanDiagnostic> diagnostics;
  bool operator==(const ClaudeSessionScanOutcome&) const = default;

  // The summary row of the fact; none without one.
  std::optional<ClaudeSessionSummary> into_summary() &&;
};

ClaudeSessionScanDiagnostic build_scan_diagnostic(ClaudeSessionScanDiagnosticCode code,
                                                  const std::filesystem::path& path,
                                                  std::optional<std::string> session_id,
                                                  std::optional<std::string> cwd);

struct ClaudeForkThread {
  std::string id;
};
// {"thread": {"id": "claude:<new id>"}, "sessionId": "<new id>"}
struct ClaudeForkResult {
  ClaudeForkThread thread;
  std::string session_id;
};
ClaudeForkResult fork_result(const std::string& new_id);

}  // namespace tolvex::engine::claude_history

namespace tolvex::types {
// Gives the codec and diagnostic_code_text the same spelling for a code, so the names are kept in
// one place.
template <>
struct EnumTraits<engine::claude_history::ClaudeSessionScanDiagnosticCode> {
  static constexpr std::array<std::string_view, 6> names{"unreadable-file",
                                                         "empty-transcript",
                                                         "missing-session-id",
                                                         "cwd-outside-attribution-scope",
                                                         "missing-cwd-without-fallback",
                                                         "malformed-transcript"};
};
}  // namespace tolvex::types

// Each record named here has its schema() defined in records.cpp. ClaudeSessionAttributionScope
// and ClaudeSessionScanOutcome are absent, as they have no schema there.
TOLVEX_DECLARE_RECORD(tolvex::engine::claude_history::ClaudeSessionSummary);
TOLVEX_DECLARE_RECORD(tolvex::engine::claude_history::ClaudeDeferredImageLocator);
TOLVEX_DECLARE_RECORD(tolvex::engine::claude_history::ClaudeDeferredImage);
TOLVEX_DECLARE_RECORD(tolvex::engine::claude_history::ClaudeHydratedImage);
TOLVEX_DECLARE_RECORD(tolvex::engine::claude_history::ClaudeSessionMessage);
TOLVEX_DECLARE_RECORD(tolvex::engine::claude_history::ClaudeSessionUsage);
TOLVEX_DECLARE_RECORD(tolvex::engine::claude_history::ClaudeSessionLoadResult);
TOLVEX_DECLARE_RECORD(tolvex::engine::claude_history::ClaudeSessionScanDiagnostic);
TOLVEX_DECLARE_RECORD(tolvex::engine::claude_history::ClaudeSessionSourceFact);
TOLVEX_DECLARE_RECORD(tolvex::engine::claude_history::ClaudeForkThread);
TOLVEX_DECLARE_RECORD(tolvex::engine::claude_history::ClaudeForkResult);
