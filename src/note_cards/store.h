#pragma once
// Note cards on disk: one JSON file per card under the note-card root,
// grouped into project folders derived from the workspace.
//
//   {root}/{project}/active/{id}.json    a card of the active collection
//   {root}/{project}/archive/{id}.json   a card of the archive collection
//   {root}/{project}/assets/{id}/        its images, shared by both
//
//   auto where = TRY(note_cards::resolve_note_card_location(root, id, ws_id, name, path));
//   if (where) card = TRY(note_cards::read_note_card(where->path, where->project_dir, where->archived));
//
// The store keeps nothing in memory and takes no lock: the commands hold the
// process-wide note-card lock around it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::note_cards {

struct NoteCardAttachment {
  std::string id;
  std::string file_name;
  std::string content_type;
  std::string relative_path;  // the stored file's name inside the card's assets folder
  std::string absolute_path;  // recomputed whenever the card is read or moved
  std::uint64_t size_bytes = 0;

  bool operator==(const NoteCardAttachment&) const = default;
};

struct WorkspaceNoteCard {
  std::string id;
  std::string workspace_id;
  std::optional<std::string> workspace_name;
  std::optional<std::string> workspace_path;
  std::string project_name;
  std::string title;
  std::string body_markdown;
  std::string plain_text_excerpt;
  std::vector<NoteCardAttachment> attachments;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::int64_t> archived_at;

  bool operator==(const WorkspaceNoteCard&) const = default;
};

struct NoteCardPreviewAttachment {
  std::string id;
  std::string file_name;
  std::string content_type;
  std::string absolute_path;
};

struct WorkspaceNoteCardSummary {
  std::string id;
  std::string title;
  std::string plain_text_excerpt;
  std::string body_markdown;
  std::int64_t updated_at = 0;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> archived_at;
  bool archived = false;
  std::uint64_t image_count = 0;
  std::vector<NoteCardPreviewAttachment> preview_attachments;
};

struct WorkspaceNoteCardListResult {
  std::vector<WorkspaceNoteCardSummary> items;
  std::uint64_t total = 0;
};

struct CreateWorkspaceNoteCardInput {
  std::string workspace_id;
  std::optional<std::string> workspace_name;
  std::optional<std::string> workspace_path;
  std::optional<std::string> title;
  std::string body_markdown;
  std::optional<std::vector<std::string>> attachment_inputs;
};

struct UpdateWorkspaceNoteCardInput {
  std::optional<std::string> workspace_name;
  std::optional<std::string> workspace_path;
  std::optional<std::string> title;
  std::optional<std::string> body_markdown;
  std::optional<std::vector<std::string>> attachment_inputs;
};

struct NoteCardLocation {
  std::filesystem::path project_dir;
  std::filesystem::path path;
  bool archived = false;
};

// A card id names files only when it is one plain path component.
bool is_plain_card_id(std::string_view id);

std::filesystem::path note_file_path(const std::filesystem::path& project_dir, std::string_view card_id,
                                     bool archived);
// Reads and parses one card file and rehydrates its attachment paths for the
// folder it was found in; an archived card without archivedAt gets updatedAt.
Result<WorkspaceNoteCard> read_note_card(const std::filesystem::path& card_file,
                                         const std::filesystem::path& project_dir, bool archived);
// Atomic write of the card file form; missing folders are created.
Status write_note_card(const std::filesystem::path& card_file, const WorkspaceNoteCard& card);

// The project folder's name for a workspace; never empty.
std::string derive_project_name(std::string_view workspace_id, const std::optional<std::string>& workspace_name,
                                const std::optional<std::string>& workspace_path);
Status ensure_project_dirs(const std::filesystem::path& project_dir);
// The derived folder first (whether or not it exists), then every other
// project folder in listing order.
Result<std::vector<std::filesystem::path>> list_candidate_project_dirs(
    const std::filesystem::path& root, std::string_view workspace_id, const std::optional<std::string>& workspace_name,
    const std::optional<std::string>& workspace_path);

struct FoundCardFile {
  std::filesystem::path path;
  bool archived = false;
};
// The active file first, then the archive file; none for an id that is not a
// plain component.
std::optional<FoundCardFile> find_note_card_path_in_project_dir(const std::filesystem::path& project_dir,
                                                                std::string_view card_id);
// The first candidate folder holding a readable card of this id whose
// workspace matches (either id blank after trimming, or both equal).
Result<std::optional<NoteCardLocation>> resolve_note_card_location(
    const std::filesystem::path& root, std::string_view card_id, std::string_view workspace_id,
    const std::optional<std::string>& workspace_name, const std::optional<std::string>& workspace_path);

// Moves {from}/assets/{id} to {to}/assets/{id}, replacing what is there; by
// copying when a rename cannot.
Status relocate_note_assets(const std::filesystem::path& from_project_dir, const std::filesystem::path& to_project_dir,
                            std::string_view card_id);
// Moves every entry of one folder into another by copy and delete; links are
// moved as links, never followed.
Status move_directory_contents(const std::filesystem::path& source, const std::filesystem::path& target);

std::int64_t now_ms();

// An operating-system error as the store answers it: the system's text.
Error os_error(const std::error_code& ec);
// Whether the path can be examined (links not followed).
bool entry_exists(const std::filesystem::path& path);

namespace test_hooks {
// Makes the next rename of an assets folder fail as a cross-device move does,
// so the copy fallback runs.
void fail_next_asset_rename();
}  // namespace test_hooks

}  // namespace tolvex::note_cards

TOLVEX_DECLARE_RECORD(tolvex::note_cards::NoteCardAttachment);
TOLVEX_DECLARE_RECORD(tolvex::note_cards::WorkspaceNoteCard);
TOLVEX_DECLARE_RECORD(tolvex::note_cards::NoteCardPreviewAttachment);
TOLVEX_DECLARE_RECORD(tolvex::note_cards::WorkspaceNoteCardSummary);
TOLVEX_DECLARE_RECORD(tolvex::note_cards::WorkspaceNoteCardListResult);
TOLVEX_DECLARE_RECORD(tolvex::note_cards::CreateWorkspaceNoteCardInput);
TOLVEX_DECLARE_RECORD(tolvex::note_cards::UpdateWorkspaceNoteCardInput);
