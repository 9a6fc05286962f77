#pragma once
// Pure readers of the Claude CLI's stream-JSON output: texts, tool names,
// inputs and results in the many shapes the stream uses, usage figures, the
// /context report, and the tests that classify refusals and errors.
//
// Readers are lenient: each tries a fixed list of member names in order, trims
// texts and treats blank texts as absent.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_util.h"
#include "engine/events.h"

namespace tolvex::engine::claude {

using nlohmann::json;

// ---- texts ----
std::string merge_text_chunks(std::string_view existing, std::string_view incoming);
std::optional<std::string> concat_text_blocks(const json& blocks);
std::optional<std::string> concat_reasoning_blocks(const json& blocks);
std::optional<std::string> extract_result_text(const json& value);
std::optional<std::string> extract_delta_text_from_event(const json& value);
std::optional<std::string> extract_string_field(const json& value, std::initializer_list<std::string_view> keys);

// ---- tools ----
std::optional<std::string> extract_claude_tool_name(const json& block);
std::optional<json> extract_claude_tool_input(const json& block);
// Compact JSON with object members in byte order.
std::optional<std::string> tool_input_signature(const json& value);
bool tool_result_is_error(const json& block, const json& line);
std::optional<std::string> extract_tool_result_text(const json& value);
std::optional<std::string> extract_tool_result_output(const json& block, const json& line);
// Options of a question that have a non-empty label, as {"description","label"}.
json filter_question_options(const json& options);
// The content block's "index" when it is an integer that fits 64 signed bits.
std::optional<std::int64_t> integer_index(const json& block);

// ---- lines ----
bool is_claude_stream_control_line(std::string_view line);
bool looks_like_claude_runtime_error(std::string_view line);
bool is_valid_claude_stream_event(const json& value);
std::optional<std::string> served_model_from_event(const json& value);

// ---- usage ----
const json* find_usage(const json& value);
const json* message_usage(const json& value);
const json* find_context_window(const json& value);
struct UsageTotals {
  std::optional<std::int64_t> input;
  std::optional<std::int64_t> output;
  std::optional<std::int64_t> cached;
};
UsageTotals read_usage_totals(const json& usage);

// ---- compaction and the /context report ----
inline constexpr std::string_view kRetryMarker = "__claude_retryable_prompt_too_long__:";
bool is_prompt_too_long_error(std::string_view text);
std::string mark_retryable_prompt_too_long_error(std::string_view text);
std::string clear_retryable_prompt_too_long_marker(std::string_view text);
bool has_compaction_system_signal(const json& value);
// The proactive threshold from the environment's text: 150000 when unset or
// unreadable, none when zero or negative (switched off).
std::optional<std::uint64_t> parse_compact_threshold(const std::optional<std::string>& text);
std::optional<std::int64_t> parse_token_count(std::string_view text);

struct ContextCommandUsageSnapshot {
  std::vector<ContextCategoryUsage> category_usages;
  std::vector<ContextToolUsage> tool_usages;
  std::int64_t used_tokens = 0;
  std::int64_t context_window = 0;
  double used_percent = 0;
  bool tool_usages_truncated = false;
};
std::optional<ContextCommandUsageSnapshot> parse_context_command_usage(std::string_view text);

// ---- refusals ----
bool looks_like_claude_permission_denial_message(std::string_view text);
enum class ToolClass { UserQuestion, FileChange, CommandExecution };
// Lower case without "_", "-" and spaces.
std::string normalize_claude_tool_name(std::string_view name);
bool is_claude_file_tool(std::string_view name);
std::optional<ToolClass> classify_claude_mode_blocked_tool(std::string_view name);
enum class SyntheticApprovalKind { FileChange, Command };
std::optional<SyntheticApprovalKind> detect_claude_synthetic_approval_kind(const json* input,
                                                                           std::string_view tool_name,
                                                                           std::string_view message);
// The mode-blocked signals; turn_id only for a refused tool result.
json command_blocked_signal(const std::string& request_id, const std::string& tool_name, const std::string& raw_error,
                            const std::optional<std::string>& turn_id);
json question_blocked_signal(const std::string& request_id, const std::string& tool_name,
                             const std::string& raw_error);

// ---- access mode and ids ----
enum class PermissionClass { AcceptEdits, Default, Plan, BypassPermissions };
PermissionClass permission_class_of(const std::optional<std::string>& access_mode);
// types::claude_full_access_refused_for_root and _here.
bool full_access_refused_for_root(bool is_root, const std::optional<std::string>& is_sandbox);
bool full_access_refused_here();
inline constexpr std::string_view kFullAccessAsRootError =
    "[CLAUDE_FULL_ACCESS_AS_ROOT] Full access is not available while this program runs as root: claude refuses to "
    "skip its permission checks for the root user. Choose Accept edits, Ask first or Read only and send the message "
    "again.";
std::string_view permission_class_name(PermissionClass c);  // "accept-edits", ...
bool is_safe_session_id(std::string_view id);  // [A-Za-z0-9_-]+, not starting with "-"

// ---- reading stream values ----
// The member `key` of an object, or null (also for a non-object).
using json_util::member;
// A string value's text; none for null or any other type.
std::optional<std::string> string_of(const json* v);

}  // namespace tolvex::engine::claude
