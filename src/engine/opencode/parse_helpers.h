#pragma once
// Readers of what the `opencode` sub-commands print. None of them fails: a
// line they do not recognise is skipped. Each strips ANSI control sequences
// before it reads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/deadline.h"
#include "types/json_codec.h"

namespace tolvex::engine::opencode {

// Drops ESC "[" ... final byte (0x40-0x7E); any other escape stays.
std::string strip_ansi_codes(std::string_view text);
// The whole text (stripped, trimmed) as one JSON value; none when empty or invalid.
std::optional<nlohmann::json> parse_json_value(std::string_view text);
// From the first "{" through the last "}", not checked for being JSON.
std::optional<std::string> extract_json_object_from_text(std::string_view text);

// ---- sessions ----

struct OpenCodeSessionEntry {
  std::string session_id;
  std::string title;
  std::string updated_label;
  std::optional<std::int64_t> updated_at;
  // The folder the session ran in, when the program says (never written).
  std::optional<std::string> directory;
  bool operator==(const OpenCodeSessionEntry&) const = default;
};

// The printed table ("Session ID  Title  Updated"); labels read against the
// clock's local time.
std::vector<OpenCodeSessionEntry> parse_opencode_session_list(std::string_view text, const core::Clock& clock);
// `session list --format json`: id, title, updated (ms), directory; the label
// written as the table writes it.
std::vector<OpenCodeSessionEntry> parse_opencode_session_list_json(std::string_view text, const core::Clock& clock);

// A label of the table in milliseconds: RFC 3339, "h:mm AM · m/d/yyyy",
// a time today, a date, or a relative form ("5m", "3 days ago", "刚刚").
std::optional<std::int64_t> parse_updated_label_millis(std::string_view label, const core::Clock& clock);
std::optional<std::int64_t> parse_relative_updated_at_millis(std::string_view label, std::int64_t now_ms);
// "11:33 PM" for a moment of today (local), else "11:34 PM · 12/13/2026".
std::string format_updated_label(std::int64_t ms, const core::Clock& clock);

std::optional<std::string> parse_imported_session_id(std::string_view text);
std::optional<std::string> extract_first_url(std::string_view text);
// "opencode:<id>" gives the id.
std::optional<std::string> resolve_session_id_from_thread(const std::optional<std::string>& thread_id);
// Ids handed to the program or used in file names: [A-Za-z0-9_-]+, not starting with "-".
bool is_safe_session_id(std::string_view id);

// ---- agents and sub-commands ----

struct OpenCodeAgentEntry {
  std::string id;
  std::optional<std::string> description;
  bool is_primary = false;
  bool operator==(const OpenCodeAgentEntry&) const = default;
};

struct OpenCodeCommandEntry {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> argument_hint;
  bool operator==(const OpenCodeCommandEntry&) const = default;
};

std::vector<OpenCodeAgentEntry> parse_opencode_agent_list(std::string_view text);
std::vector<OpenCodeAgentEntry> parse_opencode_debug_config_agents(std::string_view text);
std::vector<OpenCodeAgentEntry> merge_opencode_agents(std::vector<OpenCodeAgentEntry> listed,
                                                      std::vector<OpenCodeAgentEntry> configured);
std::vector<OpenCodeCommandEntry> parse_opencode_help_commands(std::string_view text);

// ---- MCP ----

struct OpenCodeMcpServerState {
  std::string name;
  bool enabled = true;
  std::optional<std::string> status;
  std::optional<std::string> permission_hint;
  bool operator==(const OpenCodeMcpServerState&) const = default;
};

std::vector<OpenCodeMcpServerState> parse_opencode_mcp_servers(std::string_view text);

// Lines split at LF with a CR before it dropped.
std::vector<std::string_view> split_output_lines(std::string_view text);

}  // namespace tolvex::engine::opencode

TOLVEX_DECLARE_RECORD(tolvex::engine::opencode::OpenCodeSessionEntry);
TOLVEX_DECLARE_RECORD(tolvex::engine::opencode::OpenCodeAgentEntry);
TOLVEX_DECLARE_RECORD(tolvex::engine::opencode::OpenCodeCommandEntry);
TOLVEX_DECLARE_RECORD(tolvex::engine::opencode::OpenCodeMcpServerState);
