/*
 * Implements the seven note-card commands over a folder tree of JSON files, where a project folder
 * holds the collections "active" and "archive" and the images under "assets". Each command body
 * runs inside locked(), which takes one process-wide mutex and resolves the root folder before
 * anything is read. Get, update, archive, restore and delete then locate the card from its id and
 * the workspace details, while list scans the candidate project folders. Create and update share
 * one order: store the new images, write the card, then delete the images it dropped.
 */
#include "note_cards/commands.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "app_paths/app_paths.h"
#include "core/crypto.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/unicode.h"
#include "note_cards/attachments.h"
#include "note_cards/names.h"
#include "note_cards/plain_text.h"
#include "note_cards/store.h"
#include "storage/file_read.h"

namespace tolvex::note_cards {

struct NoteCardCreateParams {
  CreateWorkspaceNoteCardInput input;
};

// Shared by get, archive, restore and delete. The workspace name and path are optional further
// details for finding the card's project folder.
struct NoteCardLookupParams {
  std::string note_id;
  std::string workspace_id;
  std::optional<std::string> workspace_name;
  std::optional<std::string> workspace_path;
};

struct NoteCardListParams {
  std::string workspace_id;
  std::optional<std::string> workspace_name;
  std::optional<std::string> workspace_path;
  bool archived = false;
  std::optional<std::string> query;
  // Pages count from 0, and an absent page means the first.
  std::optional<std::uint64_t> page;
  std::optional<std::uint64_t> page_size;
};

struct NoteCardUpdateParams {
  std::string note_id;
  std::string workspace_id;
  UpdateWorkspaceNoteCardInput patch;
};

}  // namespace tolvex::note_cards

TOLVEX_DECLARE_RECORD(tolvex::note_cards::NoteCardCreateParams);
TOLVEX_DECLARE_RECORD(tolvex::note_cards::NoteCardLookupParams);
TOLVEX_DECLARE_RECORD(tolvex::note_cards::NoteCardListParams);
TOLVEX_DECLARE_RECORD(tolvex::note_cards::NoteCardUpdateParams);

namespace tolvex::types {

using namespace tolvex::note_cards;

const RecordSchema& RecordTraits<NoteCardCreateParams>::schema() {
  using P = NoteCardCreateParams;
  static const RecordSchema schema =
      make_record_schema<P>("NoteCardCreateParams", {field<&P::input>("input", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<NoteCardLookupParams>::schema() {
  using P = NoteCardLookupParams;
  // Only the two ids are required, so a lookup without workspace name and path is valid.
  static const RecordSchema schema = make_record_schema<P>(
      "NoteCardLookupParams",
      {field<&P::note_id>("noteId", Presence::Required), field<&P::workspace_id>("workspaceId", Presence::Required),
       field<&P::workspace_name>("workspaceName"), field<&P::workspace_path>("workspacePath")});
  return schema;
}

const RecordSchema& RecordTraits<NoteCardListParams>::schema() {
  using P = NoteCardListParams;
  // archived must be sent although the struct has a default; the remaining filters and the paging
  // may be left out.
  static const RecordSchema schema = make_record_schema<P>(
      "NoteCardListParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::workspace_name>("workspaceName"),
       field<&P::workspace_path>("workspacePath"), field<&P::archived>("archived", Presence::Required),
       field<&P::query>("query"), field<&P::page>("page"), field<&P::page_size>("pageSize")});
  return schema;
}

const RecordSchema& RecordTraits<NoteCardUpdateParams>::schema() {
  using P = NoteCardUpdateParams;
  static const RecordSchema schema = make_record_schema<P>(
      "NoteCardUpdateParams",
      {field<&P::note_id>("noteId", Presence::Required), field<&P::workspace_id>("workspaceId", Presence::Required),
       field<&P::patch>("patch", Presence::Required)});
  return schema;
}

}  // namespace tolvex::types

namespace tolvex::note_cards {

namespace fs = std::filesystem;

namespace {

inline constexpr std::uint64_t kDefaultPageSize = 100;
inline constexpr std::uint64_t kMaxPageSize = 200;
// Limits the previews in a summary, not its image count.
inline constexpr std::size_t kPreviewAttachments = 3;

// Every note-card command holds it from start to answer. A command that
// throws releases it on the way out, so nothing is ever left broken.
std::mutex g_file_lock;
std::atomic<bool> g_throw_next{false};

// Runs one command under the lock with the note-card root resolved.
template <class F>
auto locked(F&& body) -> decltype(body(std::declval<const fs::path&>())) {
  // The mutex is not recursive, so a body must not call another command: it would wait for itself.
  // This is why the bodies use the helpers below the command level.
  std::lock_guard hold(g_file_lock);
  // exchange reads and clears the flag in one step, so one request makes exactly one command
  // throw; the guard releases the lock as the exception leaves.
  if (g_throw_next.exchange(false)) throw std::runtime_error("note card command failed on purpose");
  fs::path root = TRY(app_paths::note_card_dir());
  return body(root);
}

// fs::remove does not treat a missing file as an error, so removing one that is already gone
// succeeds.
Status remove_file(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return std::unexpected(os_error(ec));
  return {};
}

// archived comes from the caller, which knows the collection the card was read from; it is not
// worked out from archived_at. A card with five images gets an image_count of 5 and three
// previews.
WorkspaceNoteCardSummary summarize_note(const WorkspaceNoteCard& card, bool archived) {
  WorkspaceNoteCardSummary s{.id = card.id,
                             .title = card.title,
                             .plain_text_excerpt = card.plain_text_excerpt,
                             .body_markdown = card.body_markdown,
                             .updated_at = card.updated_at,
                             .created_at = card.created_at,
                             .archived_at = card.archived_at,
                             .archived = archived,
                             .image_count = card.attachments.size(),
                             .preview_attachments = {}};
  for (std::size_t i = 0; i < card.attachments.size() && i < kPreviewAttachments; ++i) {
    const auto& a = card.attachments[i];
    s.preview_attachments.push_back({a.id, a.file_name, a.content_type, a.absolute_path});
  }
  return s;
}

// A card that can't be found is an empty answer here, whereas update, archive, restore and delete
// report an error.
Result<std::optional<WorkspaceNoteCard>> note_card_get(const NoteCardLookupParams& p) {
  return locked([&](const fs::path& root) -> Result<std::optional<WorkspaceNoteCard>> {
    auto where =
        TRY(resolve_note_card_location(root, p.note_id, p.workspace_id, p.workspace_name, p.workspace_path));
    if (!where) return std::optional<WorkspaceNoteCard>();
    auto card = TRY(read_note_card(where->path, where->project_dir, where->archived));
    // A card stored without a workspace id answers with the caller's id. Only the answer is filled
    // in; the file is not rewritten.
    if (unicode::trim(card.workspace_id).empty()) card.workspace_id = p.workspace_id;
    return std::optional<WorkspaceNoteCard>(std::move(card));
  });
}

// One card that passed the filters: enough to order and page it without
// keeping its body, so a list holds one page of summaries at a time.
struct ListedCard {
  std::string id;
  std::int64_t updated_at = 0;
  fs::path file;
  fs::path project_dir;
};

// Reads every card of the chosen collection in all candidate folders, filters them, keeps one
// entry per id, sorts, and only then cuts out the page. The cost therefore grows with the whole
// collection, not with the page size.
Result<WorkspaceNoteCardListResult> note_card_list(const NoteCardListParams& p) {
  return locked([&](const fs::path& root) -> Result<WorkspaceNoteCardListResult> {
    std::error_code ec;
    if (!fs::exists(fs::status(root, ec))) return WorkspaceNoteCardListResult{};
    // Query and card text are both lowercased, so the search ignores case. A blank query trims to
    // an empty needle, which turns the text filter off.
    std::string needle = unicode::to_lower(unicode::trim(p.query.value_or("")));
    auto candidates = TRY(list_candidate_project_dirs(root, p.workspace_id, p.workspace_name, p.workspace_path));
    std::string_view wanted = unicode::trim(p.workspace_id);
    std::vector<ListedCard> kept;
    std::unordered_map<std::string, std::size_t> by_id;
    for (const auto& candidate : candidates) {
      fs::path collection = candidate / (p.archived ? "archive" : "active");
      if (!fs::exists(fs::status(collection, ec))) continue;
      fs::directory_iterator it(collection, ec);
      if (ec) return std::unexpected(os_error(ec));
      for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& file = it->path();
        if (file.extension() != ".json") continue;
        auto card = read_note_card(file, candidate, p.archived);
        // One unreadable card is logged and left out, so it can't hide the others. The second read
        // further down is stricter: there a failure ends the whole command.
        if (!card) {
          log::warn("Failed to read note card {}: {}", path_text(file), card.error());
          continue;
        }
        std::string_view stored = unicode::trim(card->workspace_id);
        // A card is dropped only when both ids are present and differ. With "w1" wanted, a card
        // stored under "w2" goes, while one with a blank id stays.
        if (!wanted.empty() && !stored.empty() && wanted != stored) continue;
        if (!needle.empty()) {
          // The spaces between the parts keep a match from running across a border: title "ab" and
          // excerpt "cd" do not match "bc".
          std::string haystack = lower_text(card->title) + " " + lower_text(card->plain_text_excerpt) + " " +
                                 lower_text(strip_markdown_to_plain_text(card->body_markdown));
          if (haystack.find(needle) == std::string::npos) continue;
        }
        ListedCard listed{card->id, card->updated_at, file, candidate};
        // The map holds positions in kept, which stay right because entries are appended or
        // overwritten in place but not removed before the sort. When an id turns up twice, the
        // later updated_at wins; on a tie the first one found stays.
        auto [slot, fresh] = by_id.try_emplace(card->id, kept.size());
        if (fresh)
          kept.push_back(std::move(listed));
        else if (kept[slot->second].updated_at < listed.updated_at)
          kept[slot->second] = std::move(listed);
      }
      if (ec) return std::unexpected(os_error(ec));
    }
    // Newest first. Ids are unique by now, so comparing them settles equal times and gives the
    // same order on each call, whatever order the folders were read in. The positions in by_id no
    // longer hold after this.
    std::stable_sort(kept.begin(), kept.end(), [](const ListedCard& a, const ListedCard& b) {
      if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
      return a.id < b.id;
    });
    WorkspaceNoteCardListResult out;
    // Counted before paging, so a page past the end still reports how many cards matched.
    out.total = kept.size();
    // An absent size gives 100, 0 becomes 1 and 500 becomes 200. The lower bound also keeps the
    // division below from dividing by zero.
    std::uint64_t size = std::clamp<std::uint64_t>(p.page_size.value_or(kDefaultPageSize), 1, kMaxPageSize);
    std::uint64_t page = p.page.value_or(0);
    // Without this test the product could wrap round: size 2 and page 9223372036854775808 would
    // give offset 0 and answer with the first page.
    if (page > std::numeric_limits<std::uint64_t>::max() / size) return out;
    std::uint64_t offset = page * size;
    if (offset >= out.total) return out;
    // With 250 matches and size 100, page 2 runs from 200 to 250; page 3 has already returned
    // above.
    std::uint64_t end = std::min<std::uint64_t>(offset + size, out.total);
    // The page's cards are read again for their summaries; the lock has kept
    // every other writer of the store out since the first read.
    for (std::uint64_t i = offset; i < end; ++i) {
      const auto& listed = kept[i];
      auto card = TRY(read_note_card(listed.file, listed.project_dir, p.archived));
      out.items.push_back(summarize_note(card, p.archived));
    }
    return out;
  });
}

Result<WorkspaceNoteCard> note_card_create(const NoteCardCreateParams& p) {
  return locked([&](const fs::path& root) -> Result<WorkspaceNoteCard> {
    const auto& in = p.input;
    std::string project = derive_project_name(in.workspace_id, in.workspace_name, in.workspace_path);
    fs::path dir = root / project;
    TRY(ensure_project_dirs(dir));
    // The id is drawn before the images are stored because it names their folder under "assets".
    std::string id = crypto::uuid_v4();
    std::string body(unicode::trim(in.body_markdown));
    // There are no existing attachments to match, so each input that is not blank or a repeat is
    // decoded and stored as new.
    auto materialized = TRY(materialize_attachments(dir, id, in.attachment_inputs, {}));
    // Read once, so that created_at and updated_at are equal on a new card.
    std::int64_t now = now_ms();
    WorkspaceNoteCard card{.id = id,
                           .workspace_id = in.workspace_id,
                           .workspace_name = in.workspace_name,
                           .workspace_path = in.workspace_path,
                           .project_name = project,
                           .title = resolve_note_title(in.title, body, now),
                           .body_markdown = body,
                           .plain_text_excerpt = build_plain_text_excerpt(body),
                           .attachments = std::move(materialized.attachments),
                           .created_at = now,
                           .updated_at = now,
                           .archived_at = std::nullopt};
    TRY(write_note_card(note_file_path(dir, id, false), card));
    if (materialized.names_in_use) TRY(remove_unused_attachment_files(dir, id, *materialized.names_in_use));
    return card;
  });
}

// Changes a card and, when the workspace details lead to another project name, moves it with its
// images to that folder. Fields absent from the patch keep their stored values.
Result<WorkspaceNoteCard> note_card_update(const NoteCardUpdateParams& p) {
  return locked([&](const fs::path& root) -> Result<WorkspaceNoteCard> {
    const auto& u = p.patch;
    // The patch's workspace name and path serve twice: as hints for finding the card here and as
    // its new values below.
    auto where = TRY(resolve_note_card_location(root, p.note_id, p.workspace_id, u.workspace_name, u.workspace_path));
    if (!where) return Err("note card not found");
    auto card = TRY(read_note_card(where->path, where->project_dir, where->archived));
    // The paths below are built from the id inside the file, not from the one requested, so that
    // id has to pass the check itself.
    if (!is_plain_card_id(card.id)) return Err("note card not found");
    std::optional<std::string> name = u.workspace_name ? u.workspace_name : card.workspace_name;
    std::optional<std::string> path = u.workspace_path ? u.workspace_path : card.workspace_path;
    std::string project = derive_project_name(p.workspace_id, name, path);
    fs::path next_dir = root / project;
    TRY(ensure_project_dirs(next_dir));
    std::string body(unicode::trim(u.body_markdown ? *u.body_markdown : card.body_markdown));
    // New images are stored in the card's present folder beside the old ones, so that
    // relocate_note_assets below can take them along together.
    auto materialized = TRY(materialize_attachments(where->project_dir, card.id, u.attachment_inputs, card.attachments));
    std::int64_t now = now_ms();
    card.workspace_id = p.workspace_id;
    card.workspace_name = name;
    card.workspace_path = path;
    card.project_name = project;
    card.title = resolve_note_title(u.title ? u.title : std::optional<std::string>(card.title), body, now);
    card.body_markdown = body;
    card.plain_text_excerpt = build_plain_text_excerpt(body);
    card.attachments = std::move(materialized.attachments);
    card.updated_at = now;
    TRY(relocate_note_assets(where->project_dir, next_dir, card.id));
    // The absolute paths were made for the old folder and have to be renewed before the card is
    // written.
    for (auto& attachment : card.attachments) attachment = hydrate_attachment_path(next_dir, card.id, attachment);
    fs::path next_file = note_file_path(next_dir, card.id, where->archived);
    if (auto written = write_note_card(next_file, card); !written) {
      // The old card still names its images: put them back beside it.
      (void)relocate_note_assets(next_dir, where->project_dir, card.id);
      return std::unexpected(written.error());
    }
    // When the project has not changed, both paths are the same file and removing the old one
    // would delete the card just written. After a move from project "a" to "b" they differ, and
    // the copy under "a" goes.
    if (!same_path_components(next_file.native(), where->path.native()) && storage::path_exists(where->path))
      TRY(remove_file(where->path));
    // Only now that the card no longer names them do dropped images go.
    if (materialized.names_in_use) TRY(remove_unused_attachment_files(next_dir, card.id, *materialized.names_in_use));
    return card;
  });
}

// Archive and restore: the card moves to the other collection of its folder.
Result<WorkspaceNoteCard> move_collection(const NoteCardLookupParams& p, bool to_archive) {
  return locked([&](const fs::path& root) -> Result<WorkspaceNoteCard> {
    const char* missing =
        to_archive ? "note card not found in active collection" : "note card not found in archive collection";
    auto where =
        TRY(resolve_note_card_location(root, p.note_id, p.workspace_id, p.workspace_name, p.workspace_path));
    // A card that already lies in the target collection counts as missing, so archiving twice
    // gives an error the second time.
    if (!where || where->archived == to_archive) return Err(missing);
    auto card = TRY(read_note_card(where->path, where->project_dir, !to_archive));
    std::int64_t now = now_ms();
    card.archived_at = to_archive ? std::optional<std::int64_t>(now) : std::nullopt;
    card.updated_at = now;
    // Written to the new collection before the old file is removed, so a failure in between leaves
    // two copies and not none. The images stay put, since both collections use the same "assets"
    // folder.
    TRY(write_note_card(note_file_path(where->project_dir, p.note_id, to_archive), card));
    TRY(remove_file(where->path));
    return card;
  });
}

Status note_card_delete(const NoteCardLookupParams& p) {
  return locked([&](const fs::path& root) -> Status {
    auto where =
        TRY(resolve_note_card_location(root, p.note_id, p.workspace_id, p.workspace_name, p.workspace_path));
    if (!where) return Err("note card not found");
    // Looks for the file again in the resolved folder. If it is gone but the card's images remain,
    // the command goes on and clears those; only when both are missing does it fail.
    auto found = find_note_card_path_in_project_dir(where->project_dir, p.note_id);
    fs::path assets = where->project_dir / "assets" / p.note_id;
    std::error_code ec;
    // symlink_status does not follow links, so a link with no target still counts as present.
    bool assets_there = fs::exists(fs::symlink_status(assets, ec));
    if (found)
      TRY(remove_file(found->path));
    else if (!assets_there)
      return Err("note card not found");
    if (assets_there) {
      // Only a real folder is emptied recursively; for a link just the link itself is removed, and
      // its target is left alone.
      if (fs::is_directory(fs::symlink_status(assets, ec)))
        fs::remove_all(assets, ec);
      else
        fs::remove(assets, ec);
      if (ec) return std::unexpected(os_error(ec));
    }
    return {};
  });
}

}  // namespace

// Stops at the first command that can't be bound and returns that error; the ones bound before it
// stay bound as far as this function is concerned. Archive and restore share one function and
// differ only in the flag.
Status register_note_cards(command_registry::Binder& binder) {
  TRY((binder.bind<NoteCardCreateParams, WorkspaceNoteCard>("note_card_create", note_card_create)));
  TRY((binder.bind<NoteCardLookupParams, std::optional<WorkspaceNoteCard>>("note_card_get", note_card_get)));
  TRY((binder.bind<NoteCardListParams, WorkspaceNoteCardListResult>("note_card_list", note_card_list)));
  TRY((binder.bind<NoteCardUpdateParams, WorkspaceNoteCard>("note_card_update", note_card_update)));
  TRY((binder.bind<NoteCardLookupParams, WorkspaceNoteCard>(
      "note_card_archive", [](const NoteCardLookupParams& p) { return move_collection(p, true); })));
  TRY((binder.bind<NoteCardLookupParams, WorkspaceNoteCard>(
      "note_card_restore", [](const NoteCardLookupParams& p) { return move_collection(p, false); })));
  TRY((binder.bind<NoteCardLookupParams, void>("note_card_delete", note_card_delete)));
  return {};
}

namespace test_hooks {
// Takes effect in the next command that enters locked(), before its body runs, and is cleared
// there.
void throw_in_next_command() { g_throw_next = true; }
}  // namespace test_hooks

}  // namespace tolvex::note_cards
