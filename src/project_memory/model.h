/*
 * These types carry data between the front end, the stored files and the commands. A create or
 * capture input is fused into a ProjectMemoryItem, whose derived fields are then rebuilt from its
 * turn texts; stored items are filtered and paged into a ProjectMemoryListResult. Items and
 * settings reach disk through the JSON codec, to which the macros after the namespace declare the
 * structs. In the inputs an empty optional means "not given", which the fusion code can treat
 * differently from a blank string.
 */
#pragma once
// The project memory's records: one memory (a note or a captured conversation
// turn), the inputs the front end sends, the settings, and the results of the
// list, diagnostics and reconcile commands. Plain values; every optional value
// is written as null, never left out.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "types/json_codec.h"

namespace tolvex::project_memory {

// The projection compares record_kind with this value and leaves other records untouched. It is
// also the source given to a captured text that names none.
inline constexpr const char* kConversationTurn = "conversation_turn";

// A live turn is looked up by workspace_id, thread_id and turn_id together, a single memory by id
// and workspace_id.
struct ProjectMemoryItem {
  std::string id;
  // The full id. A folder name holds at most its first 8 bytes, so records of two workspaces can
  // share a folder and readers must compare this field.
  std::string workspace_id;
  std::optional<std::uint32_t> schema_version;
  std::optional<std::string> record_kind;
  std::string kind;
  std::string title;
  std::string summary;
  std::optional<std::string> detail;
  std::optional<std::string> raw_text;
  std::string clean_text;
  std::vector<std::string> tags;
  std::string importance;
  std::optional<std::string> thread_id;
  // Holds the turn key after fusion, which is the message id when the input had no turn id.
  std::optional<std::string> turn_id;
  std::optional<std::string> message_id;
  std::optional<std::string> assistant_message_id;
  std::optional<std::string> user_input;
  std::optional<std::string> assistant_response;
  std::optional<std::string> assistant_thinking_summary;
  std::optional<std::string> review_state;
  std::string source;
  // For a turn this is worked out from workspace_id and clean_text, so a change to either calls
  // for a new projection.
  std::string fingerprint;
  // Milliseconds since 1970 in UTC. Migration picks the day file from it.
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  // Listing and turn lookup pass over a record that has this set, while lookup by id still finds
  // it.
  std::optional<std::int64_t> deleted_at;
  std::optional<std::string> workspace_name;
  std::optional<std::string> workspace_path;
  std::optional<std::string> engine;

  bool live() const { return !deleted_at.has_value(); }
  // Compares all fields, timestamps included, so two records that differ in updated_at alone are
  // unequal.
  bool operator==(const ProjectMemoryItem&) const = default;
};

// The fields a create or an update may carry; `workspace_id` only on create.
struct MemoryFields {
  std::optional<std::uint32_t> schema_version;
  std::optional<std::string> record_kind;
  std::optional<std::string> kind;
  std::optional<std::string> title;
  std::optional<std::string> summary;
  std::optional<std::string> detail;
  // An absent list and an empty list are different inputs.
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> importance;
  std::optional<std::string> thread_id;
  std::optional<std::string> turn_id;
  std::optional<std::string> message_id;
  std::optional<std::string> assistant_message_id;
  std::optional<std::string> user_input;
  std::optional<std::string> assistant_response;
  std::optional<std::string> assistant_thinking_summary;
  std::optional<std::string> review_state;
  std::optional<std::string> source;
  std::optional<std::string> workspace_name;
  std::optional<std::string> workspace_path;
  std::optional<std::string> engine;
};

struct CreateProjectMemoryInput {
  std::string workspace_id;
  MemoryFields fields;  // written flat, after workspaceId
};

struct UpdateProjectMemoryInput {
  MemoryFields fields;  // written flat
};

// The text becomes the user_input of its turn; message_id can serve as the turn key when turn_id
// is absent.
struct AutoCaptureInput {
  std::string workspace_id;
  std::string text;
  std::optional<std::string> thread_id;
  std::optional<std::string> turn_id;
  std::optional<std::string> message_id;
  std::optional<std::string> source;
  std::optional<std::string> workspace_name;
  std::optional<std::string> workspace_path;
  std::optional<std::string> engine;
};

struct WorkspaceMemoryOverride {
  // Three states: on, off, or nothing said for this workspace.
  std::optional<bool> auto_enabled;
};

// These defaults are what read_settings returns when there is no settings file.
struct ProjectMemorySettings {
  bool auto_enabled = true;
  std::string capture_mode = "balanced";
  bool dedupe_enabled = true;
  bool desensitize_enabled = true;
  std::map<std::string, WorkspaceMemoryOverride> workspace_overrides;
};

struct ProjectMemoryListResult {
  std::vector<ProjectMemoryItem> items;
  // Counted before the page is cut: 120 matches at zero-based page 2 with size 50 give 20 items
  // and a total of 120.
  std::uint64_t total = 0;
};

struct ProjectMemoryReconcileResult {
  std::string workspace_id;
  bool dry_run = false;
  std::uint64_t fixable_count = 0;
  std::uint64_t fixed_count = 0;
  std::uint64_t skipped_count = 0;
  std::uint64_t duplicate_groups = 0;
  std::vector<std::string> changed_memory_ids;
};

struct ProjectMemoryHealthCounts {
  std::uint64_t complete = 0;
  std::uint64_t input_only = 0;
  std::uint64_t assistant_only = 0;
  std::uint64_t pending_fusion = 0;
  std::uint64_t capture_failed = 0;
};

// The three ids are the same triple by which find_turn_in recognises a turn.
struct ProjectMemoryDuplicateTurnGroup {
  std::string workspace_id;
  std::string thread_id;
  std::string turn_id;
  std::vector<std::string> memory_ids;
};

struct ProjectMemoryBadFile {
  std::string file_name;
  std::string error;
};

struct ProjectMemoryDiagnosticsResult {
  std::string workspace_id;
  std::uint64_t total = 0;
  ProjectMemoryHealthCounts health_counts;
  std::vector<ProjectMemoryDuplicateTurnGroup> duplicate_turn_groups;
  std::vector<ProjectMemoryBadFile> bad_files;
};

}  // namespace tolvex::project_memory

TOLVEX_DECLARE_RECORD(tolvex::project_memory::ProjectMemoryItem);
TOLVEX_DECLARE_RECORD(tolvex::project_memory::MemoryFields);
TOLVEX_DECLARE_RECORD(tolvex::project_memory::CreateProjectMemoryInput);
TOLVEX_DECLARE_RECORD(tolvex::project_memory::UpdateProjectMemoryInput);
TOLVEX_DECLARE_RECORD(tolvex::project_memory::AutoCaptureInput);
TOLVEX_DECLARE_RECORD(tolvex::project_memory::WorkspaceMemoryOverride);
TOLVEX_DECLARE_RECORD(tolvex::project_memory::ProjectMemorySettings);
TOLVEX_DECLARE_RECORD(tolvex::project_memory::ProjectMemoryListResult);
TOLVEX_DECLARE_RECORD(tolvex::project_memory::ProjectMemoryReconcileResult);
TOLVEX_DECLARE_RECORD(tolvex::project_memory::ProjectMemoryHealthCounts);
TOLVEX_DECLARE_RECORD(tolvex::project_memory::ProjectMemoryDuplicateTurnGroup);
TOLVEX_DECLARE_RECORD(tolvex::project_memory::ProjectMemoryBadFile);
TOLVEX_DECLARE_RECORD(tolvex::project_memory::ProjectMemoryDiagnosticsResult);
