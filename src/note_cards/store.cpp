/*
 * Keeps note cards as JSON files in project folders, active and archived cards apart, with their
 * attachments under assets. The schemas tell the JSON layer how each record maps to its keys; the
 * functions after them find, read, write and move what lies on disk. To find a card, a folder name
 * is derived from the workspace, the other folders under the root are listed after it, and they
 * are searched in that order until a card fits the workspace id. Failures come back as values.
 */
#include "note_cards/store.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "app_paths/app_paths.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/unicode.h"
#include "note_cards/names.h"
#include "storage/file_read.h"
#include "types/json_io.h"

namespace tolvex::types {

using namespace tolvex::note_cards;

// Built on the first call; later calls get the same object. The strings are the JSON keys, which
// differ from the member names. Cards on disk are read through these schemas, so a changed key
// would no longer match files already stored.
const RecordSchema& RecordTraits<NoteCardAttachment>::schema() {
  using R = NoteCardAttachment;
  static const RecordSchema schema = make_record_schema<R>(
      "NoteCardAttachment",
      {field<&R::id>("id", Presence::Required), field<&R::file_name>("fileName", Presence::Required),
       field<&R::content_type>("contentType", Presence::Required),
       field<&R::relative_path>("relativePath", Presence::Required),
       field<&R::absolute_path>("absolutePath", Presence::Required),
       field<&R::size_bytes>("sizeBytes", Presence::Required)});
  return schema;
}

// The record a card file holds; read_note_card parses straight into it. archivedAt may be null
// even for a card in the archive folder, and read_note_card then fills it in.
const RecordSchema& RecordTraits<WorkspaceNoteCard>::schema() {
  using R = WorkspaceNoteCard;
  static const RecordSchema schema = make_record_schema<R>(
      "WorkspaceNoteCard",
      {field<&R::id>("id", Presence::Required), field<&R::workspace_id>("workspaceId", Presence::Required),
       field<&R::workspace_name>("workspaceName", Presence::Nullable),
       field<&R::workspace_path>("workspacePath", Presence::Nullable),
       field<&R::project_name>("projectName", Presence::Required), field<&R::title>("title", Presence::Required),
       field<&R::body_markdown>("bodyMarkdown", Presence::Required),
       field<&R::plain_text_excerpt>("plainTextExcerpt", Presence::Required),
       field<&R::attachments>("attachments", Presence::Required),
       field<&R::created_at>("createdAt", Presence::Required), field<&R::updated_at>("updatedAt", Presence::Required),
       field<&R::archived_at>("archivedAt", Presence::Nullable)});
  return schema;
}

const RecordSchema& RecordTraits<NoteCardPreviewAttachment>::schema() {
  using R = NoteCardPreviewAttachment;
  static const RecordSchema schema = make_record_schema<R>(
      "NoteCardPreviewAttachment",
      {field<&R::id>("id", Presence::Required), field<&R::file_name>("fileName", Presence::Required),
       field<&R::content_type>("contentType", Presence::Required),
       field<&R::absolute_path>("absolutePath", Presence::Required)});
  return schema;
}

// archived stands beside archivedAt, and imageCount beside previewAttachments, as separate values.
// Nothing here keeps them in step, so whoever fills the record must.
const RecordSchema& RecordTraits<WorkspaceNoteCardSummary>::schema() {
  using R = WorkspaceNoteCardSummary;
  static const RecordSchema schema = make_record_schema<R>(
      "WorkspaceNoteCardSummary",
      {field<&R::id>("id", Presence::Required), field<&R::title>("title", Presence::Required),
       field<&R::plain_text_excerpt>("plainTextExcerpt", Presence::Required),
       field<&R::body_markdown>("bodyMarkdown", Presence::Required),
       field<&R::updated_at>("updatedAt", Presence::Required), field<&R::created_at>("createdAt", Presence::Required),
       field<&R::archived_at>("archivedAt", Presence::Nullable), field<&R::archived>("archived", Presence::Required),
       field<&R::image_count>("imageCount", Presence::Required),
       field<&R::preview_attachments>("previewAttachments", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<WorkspaceNoteCardListResult>::schema() {
  using R = WorkspaceNoteCardListResult;
  static const RecordSchema schema = make_record_schema<R>(
      "WorkspaceNoteCardListResult",
      {field<&R::items>("items", Presence::Required), field<&R::total>("total", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<CreateWorkspaceNoteCardInput>::schema() {
  using R = CreateWorkspaceNoteCardInput;
  static const RecordSchema schema = make_record_schema<R>(
      "CreateWorkspaceNoteCardInput",
      {field<&R::workspace_id>("workspaceId", Presence::Required),
       field<&R::workspace_name>("workspaceName", Presence::Nullable),
       field<&R::workspace_path>("workspacePath", Presence::Nullable), field<&R::title>("title", Presence::Nullable),
       field<&R::body_markdown>("bodyMarkdown", Presence::Required),
       field<&R::attachment_inputs>("attachmentInputs", Presence::Nullable)});
  return schema;
}

const RecordSchema& RecordTraits<UpdateWorkspaceNoteCardInput>::schema() {
  using R = UpdateWorkspaceNoteCardInput;
  static const RecordSchema schema = make_record_schema<R>(
      "UpdateWorkspaceNoteCardInput",
      {field<&R::workspace_name>("workspaceName", Presence::Nullable),
       field<&R::workspace_path>("workspacePath", Presence::Nullable), field<&R::title>("title", Presence::Nullable),
       field<&R::body_markdown>("bodyMarkdown", Presence::Nullable),
       field<&R::attachment_inputs>("attachmentInputs", Presence::Nullable)});
  return schema;
}

}  // namespace tolvex::types

namespace tolvex::note_cards {

namespace fs = std::filesystem;

namespace {

// Set by the test hook. The exchange in relocate_note_assets reads and clears it in one step, so
// one setting fails one rename even with several threads.
std::atomic<bool> g_fail_next_asset_rename{false};

// Removes whatever is at the path: a folder with its contents, else the entry.
Status remove_entry(const fs::path& path) {
  std::error_code ec;
  // Looks at the entry itself, so a link to a folder is removed as a link and the folder behind it
  // stays.
  auto st = fs::symlink_status(path, ec);
  if (ec) return std::unexpected(os_error(ec));
  if (fs::is_directory(st))
    fs::remove_all(path, ec);
  else
    fs::remove(path, ec);
  if (ec) return std::unexpected(os_error(ec));
  return {};
}


}  // namespace

// The id becomes both a file name and a folder name, so it must be a single path component.
// note_file_path joins it as given, so an id has to pass here first.
bool is_plain_card_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  // The explicit length keeps the NUL in the set; read as a C string, the list would end before
  // it.
  return id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

fs::path note_file_path(const fs::path& project_dir, std::string_view card_id, bool archived) {
  return project_dir / (archived ? "archive" : "active") / (std::string(card_id) + ".json");
}

Result<WorkspaceNoteCard> read_note_card(const fs::path& card_file, const fs::path& project_dir, bool archived) {
  std::string text = TRY(storage::read_utf8_file(card_file));
  auto card = TRY(types::record_from_json_text<WorkspaceNoteCard>(text));
  // The card may have been moved since it was saved, so its stored absolute paths are replaced by
  // ones for the folder it was found in.
  for (auto& attachment : card.attachments) attachment = hydrate_attachment_path(project_dir, card.id, attachment);
  // The caller's flag, not the record, says that a card is archived. One without an archive time
  // takes its last update time.
  if (archived && !card.archived_at) card.archived_at = card.updated_at;
  return card;
}

Status write_note_card(const fs::path& card_file, const WorkspaceNoteCard& card) {
  return core::write_string_atomically(card_file, types::to_file_form(card));
}

// The path's last component is tried first, then the name, then the id; a blank one passes to the
// next. "/home/u/My App!" gives "my-app". Different workspaces can share a result, as "My App" and
// "my-app" do, so a folder alone does not tell whose cards it holds.
std::string derive_project_name(std::string_view workspace_id, const std::optional<std::string>& workspace_name,
                                const std::optional<std::string>& workspace_path) {
  std::string source;
  if (workspace_path) {
    if (auto last = last_path_component(*workspace_path); last && unicode::is_valid_utf8(*last)) {
      std::string_view trimmed = unicode::trim(*last);
      if (!trimmed.empty()) source = trimmed;
    }
  }
  if (source.empty() && workspace_name) source = unicode::trim(*workspace_name);
  if (source.empty()) source = unicode::trim(workspace_id);
  if (source.empty()) return "workspace";
  // Every byte outside [a-z0-9] (a multi-byte character's too) becomes "-";
  // the runs collapse below.
  for (char& c : source) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
      c = '-';
  }
  std::string out;
  for (char c : source) {
    if (c == '-' && (out.empty() || out.back() == '-')) continue;
    out.push_back(c);
  }
  // Cut before the trailing hyphens go, because the cut itself can land just after one.
  if (out.size() > kMaxMadeNameBytes) out.resize(kMaxMadeNameBytes);
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "workspace" : out;
}

Status ensure_project_dirs(const fs::path& project_dir) {
  for (const char* name : {"active", "archive", "assets"}) {
    std::error_code ec;
    fs::create_directories(project_dir / name, ec);
    if (ec) return std::unexpected(os_error(ec));
  }
  return {};
}

// The derived folder comes first even if it does not exist yet, so the likeliest place is searched
// before the rest. The others follow in whatever order the directory gives.
Result<std::vector<fs::path>> list_candidate_project_dirs(const fs::path& root, std::string_view workspace_id,
                                                         const std::optional<std::string>& workspace_name,
                                                         const std::optional<std::string>& workspace_path) {
  fs::path derived = root / derive_project_name(workspace_id, workspace_name, workspace_path);
  std::vector<fs::path> out{derived};
  std::error_code ec;
  // A missing root is not an error: the derived folder is returned alone.
  if (!fs::exists(fs::status(root, ec))) return out;
  fs::directory_iterator it(root, ec);
  if (ec) return std::unexpected(os_error(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    auto st = it->symlink_status(ec);
    if (ec) return std::unexpected(os_error(ec));
    if (!fs::is_directory(st)) continue;
    if (same_path_components(it->path().native(), derived.native())) continue;
    out.push_back(it->path());
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops as if finished
  // and the error shows only here.
  if (ec) return std::unexpected(os_error(ec));
  return out;
}

std::optional<FoundCardFile> find_note_card_path_in_project_dir(const fs::path& project_dir,
                                                                std::string_view card_id) {
  if (!is_plain_card_id(card_id)) return std::nullopt;
  // The active folder is tried first, so an active card wins if the id is in both.
  for (bool archived : {false, true}) {
    fs::path path = note_file_path(project_dir, card_id, archived);
    if (storage::path_exists(path)) return FoundCardFile{path, archived};
  }
  return std::nullopt;
}

Result<std::optional<NoteCardLocation>> resolve_note_card_location(const fs::path& root, std::string_view card_id,
                                                                   std::string_view workspace_id,
                                                                   const std::optional<std::string>& workspace_name,
                                                                   const std::optional<std::string>& workspace_path) {
  auto candidates = TRY(list_candidate_project_dirs(root, workspace_id, workspace_name, workspace_path));
  std::string_view wanted = unicode::trim(workspace_id);
  for (const auto& candidate : candidates) {
    auto found = find_note_card_path_in_project_dir(candidate, card_id);
    if (!found) continue;
    auto card = read_note_card(found->path, candidate, found->archived);
    // One unreadable file must not hide a good card in a later folder, so the search goes on.
    if (!card) {
      log::warn("Failed to read candidate note card {} while resolving {}: {}", path_text(found->path), card_id,
                card.error());
      continue;
    }
    std::string_view stored = unicode::trim(card->workspace_id);
    // The ids decide only when both are non-blank. With "w1" wanted, a card stored for "w2" is
    // passed over, but one stored with a blank id is accepted.
    if (!wanted.empty() && !stored.empty() && wanted != stored) continue;
    return std::optional<NoteCardLocation>(NoteCardLocation{candidate, found->path, found->archived});
  }
  // Not finding the card is a success with an empty value; an error means the folders could not be
  // listed.
  return std::optional<NoteCardLocation>();
}

Status relocate_note_assets(const fs::path& from_project_dir, const fs::path& to_project_dir,
                            std::string_view card_id) {
  // Needed for more than speed: source and target would be the same folder, and the removal below
  // would delete the very assets to be moved.
  if (same_path_components(from_project_dir.native(), to_project_dir.native())) return {};
  fs::path source = from_project_dir / "assets" / std::string(card_id);
  fs::path target = to_project_dir / "assets" / std::string(card_id);
  if (!entry_exists(source)) return {};
  // A rename cannot replace a folder that has contents, so the old target goes first. This comes
  // after the check of the source, so a card without assets leaves the target as it is.
  if (entry_exists(target)) TRY(remove_entry(target));
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(os_error(ec));
  if (g_fail_next_asset_rename.exchange(false))
    ec = std::make_error_code(std::errc::cross_device_link);
  else
    fs::rename(source, target, ec);
  if (!ec) return {};
  log::warn("Failed to rename note asset dir from {} to {}: {}. Falling back to copy.", path_text(source),
            path_text(target), core::os_error_text(ec));
  // Any rename error leads here, such as the two folders lying on different file systems.
  TRY(move_directory_contents(source, target));
  fs::remove_all(source, ec);
  if (ec) return std::unexpected(os_error(ec));
  return {};
}

// Each original is deleted only after its copy succeeded. A failure returns at once, and what was
// moved by then stays in the target.
Status move_directory_contents(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(os_error(ec));
  fs::directory_iterator it(source, ec);
  if (ec) return std::unexpected(os_error(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    fs::path entry = it->path();
    fs::path destination = target / entry.filename();
    auto st = it->symlink_status(ec);
    if (ec) return std::unexpected(os_error(ec));
    if (fs::is_directory(st)) {
      TRY(move_directory_contents(entry, destination));
      // The call above has emptied this folder, so a plain remove is enough; it fails if something
      // is still inside.
      fs::remove(entry, ec);
      if (ec) return std::unexpected(os_error(ec));
      continue;
    }
    if (fs::is_symlink(st)) {
      // Moved as the link it is: its target is never read.
      fs::remove(destination, ec);
      // An error from the removal can be dropped: if something still lies at the destination,
      // copy_symlink fails and reports it.
      ec.clear();
      fs::copy_symlink(entry, destination, ec);
      if (ec) return std::unexpected(os_error(ec));
    } else {
      TRY(app_paths::copy_file(entry, destination));
    }
    fs::remove(entry, ec);
    if (ec) return std::unexpected(os_error(ec));
  }
  if (ec) return std::unexpected(os_error(ec));
  return {};
}

Error os_error(const std::error_code& ec) { return Error(ErrorKind::Os, core::os_error_text(ec), ec.value()); }

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  // A link counts as present even if its target is gone.
  return fs::exists(fs::symlink_status(path, ec));
}

// Wall-clock time, which can step back when the clock is set, so a later call may return a smaller
// number.
std::int64_t now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

namespace test_hooks {
// Stays set through relocations that return early, with equal folders or no assets, until one gets
// as far as the rename.
void fail_next_asset_rename() { g_fail_next_asset_rename = true; }
}  // namespace test_hooks

}  // namespace tolvex::note_cards
