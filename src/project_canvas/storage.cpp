/*
 * Maps a requested name to a path in a project's canvas root and reads, writes or trashes the file
 * there. A request passes the name check, then one of two resolvers: one needs an existing file
 * and checks where its links lead, the other creates the root and checks the parent folder. Reads
 * are capped in size, and writes are atomic under a lock for their target. The legacy import
 * applies the same name check, has a missing index rebuilt and writes its sentinel last, so an
 * interrupted import runs again.
 */
#include "project_canvas/storage.h"

#include <fcntl.h>
#include <unistd.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "app_paths/app_paths.h"
#include "core/fd.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "platform/trash.h"
#include "project_canvas/index.h"
#include "project_identity/project_identity.h"
#include "storage/file_read.h"
#include "storage/json_store.h"
#include "types/json_io.h"
#include "types/workspace.h"

namespace tolvex::types {

using tolvex::project_canvas::ProjectCanvasFileResponse;

const RecordSchema& RecordTraits<ProjectCanvasFileResponse>::schema() {
  using R = ProjectCanvasFileResponse;
  static const RecordSchema schema = make_record_schema<R>(
      "ProjectCanvasFileResponse",
      {field<&R::content>("content", Presence::Required), field<&R::truncated>("truncated", Presence::Required)});
  return schema;
}

}  // namespace tolvex::types

namespace tolvex::project_canvas {

namespace fs = std::filesystem;

namespace {

std::unexpected<Error> invalid_path() { return std::unexpected(Error(std::string(kInvalidPathText))); }

// Compares whole components, so "/data/ab/x" is not inside "/data/a", although the text begins the
// same. The root is not inside itself. Both paths must already be canonical, because ".." is not
// resolved here.
bool is_inside(const fs::path& path, const fs::path& root) {
  auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end() && p != path.end();
}

// Expects a lower-case stem. "com1" to "com9" and "lpt1" to "lpt9" match, while "com0" and "com10"
// do not; the size test also guards the access to stem[3].
bool is_reserved_device_name(std::string_view stem) {
  static constexpr std::array<std::string_view, 4> fixed{"con", "prn", "aux", "nul"};
  if (std::find(fixed.begin(), fixed.end(), stem) != fixed.end()) return true;
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' && stem[3] <= '9';
}

// Where the bytes stop being UTF-8, or none.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) {
  std::int32_t i = 0;
  // The narrowing holds because the caller has already cut the text to at most 10485760 bytes.
  const auto length = static_cast<std::int32_t>(bytes.size());
  while (i < length) {
    std::int32_t at = i;
    UChar32 c = 0;
    // U8_NEXT moves i past the sequence and makes c negative when it is malformed, which is why
    // the start was saved in at.
    U8_NEXT(bytes.data(), i, length, c);
    if (c < 0) return static_cast<std::size_t>(at);
  }
  return std::nullopt;
}

// The length of text without a character that the cut split at its end.
std::size_t whole_characters(std::string_view bytes) {
  std::size_t end = bytes.size();
  std::size_t lead = end;
  // A UTF-8 character has at most 4 bytes, so its lead byte is among the last four. For a cut
  // after E2 82, the start of a 3-byte character, the loop stops at E2, finds 2 bytes where 3 are
  // needed and returns the position of E2.
  for (std::size_t back = 0; back < 4 && lead > 0; ++back) {
    --lead;
    auto b = static_cast<unsigned char>(bytes[lead]);
    if ((b & 0xC0) != 0x80) {
      // A byte that cannot lead a character counts as complete, so it stays in the text and the
      // later UTF-8 check reports it.
      std::size_t need = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
      return end - lead < need ? lead : end;
    }
  }
  // Reached for empty text or four continuation bytes in a row, which no cut through valid UTF-8
  // leaves; nothing is dropped.
  return end;
}

}  // namespace

std::unexpected<Error> canvas_failure(std::string_view prefix, const std::error_code& ec) {
  return std::unexpected(Error(ErrorKind::Os, std::string(prefix) + core::os_error_text(ec), ec.value()));
}

Result<fs::path> project_canvas_root(const types::WorkspaceEntry& entry) {
  return TRY(app_paths::app_home_dir()) / "project-canvas" / project_identity::project_storage_key(entry);
}

Result<std::string> validate_project_canvas_file_path(std::string_view requested) {
  // The returned name is the trimmed one, so callers that start from a name on disk must compare
  // the two.
  std::string name(unicode::trim(requested));
  // Turning backslashes into slashes first lets the single test for "/" refuse both separators.
  std::replace(name.begin(), name.end(), '\\', '/');
  // ".." is refused anywhere in the name, so "canvas-a..b.intent-canvas.json" fails too.
  if (name.empty() || name.find('/') != std::string::npos || name.find(':') != std::string::npos ||
      name.find("..") != std::string::npos || name == ".")
    return invalid_path();
  // The stem ends at the first dot, so "NUL.json" is tested as "nul".
  std::string stem = name.substr(0, name.find('.'));
  for (char& c : stem)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (is_reserved_device_name(stem)) return invalid_path();
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '_';
    if (!ok) return invalid_path();
  }
  if (name == kIndexFileName) return name;
  // The prefix holds no dot and the suffix starts with one, so they cannot overlap. The shortest
  // document name accepted is "canvas-.intent-canvas.json", with 26 bytes.
  if (name.size() >= 19 && name.starts_with(kDocumentPrefix) && name.ends_with(kDocumentSuffix)) return name;
  return invalid_path();
}

// The prefix and suffix are tested on the untrimmed name, so true means that the name is valid
// exactly as given; "index.json" gives false.
bool is_project_canvas_document_filename(std::string_view name) {
  return name.starts_with(kDocumentPrefix) && name.size() >= 19 && name.ends_with(kDocumentSuffix) &&
         validate_project_canvas_file_path(name).has_value();
}

Result<fs::path> resolve_existing_project_canvas_file(const fs::path& root, std::string_view requested) {
  std::string name = TRY(validate_project_canvas_file_path(requested));
  std::error_code ec;
  if (!fs::exists(fs::status(root, ec))) return Errf("Project Canvas file not found: {}", requested);
  fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return canvas_failure("Failed to resolve Project Canvas root: ", ec);
  // canonical fails when the file does not exist and otherwise follows links, so the inside test
  // and the returned path concern the real file.
  fs::path file = fs::canonical(canonical_root / name, ec);
  if (ec) return canvas_failure("Failed to open Project Canvas file: ", ec);
  if (!is_inside(file, canonical_root)) return invalid_path();
  auto st = fs::status(file, ec);
  if (ec) return canvas_failure("Failed to read Project Canvas file metadata: ", ec);
  if (!fs::is_regular_file(st)) return Err("Project Canvas path is not a file.");
  return file;
}

Result<fs::path> resolve_writable_project_canvas_file(const fs::path& root, std::string_view requested) {
  std::string name = TRY(validate_project_canvas_file_path(requested));
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return canvas_failure("Failed to create Project Canvas directory: ", ec);
  fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return canvas_failure("Failed to resolve Project Canvas root: ", ec);
  fs::path target = canonical_root / name;
  // The target may not exist yet, so only its parent is resolved. As the name holds no slash, that
  // parent is the root itself.
  fs::path parent = fs::canonical(target.parent_path(), ec);
  if (ec) return canvas_failure("Failed to resolve Project Canvas parent directory: ", ec);
  if (parent != canonical_root && !is_inside(parent, canonical_root)) return invalid_path();
  return target;
}

Result<ProjectCanvasFileResponse> read_project_canvas_file(const fs::path& root, std::string_view requested) {
  fs::path file = TRY(resolve_existing_project_canvas_file(root, requested));
  core::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return canvas_failure("Failed to open Project Canvas file: ", std::error_code(errno, std::generic_category()));
  // Read as it comes, one byte past the limit at most: a small file costs
  // its own size, not the limit's.
  std::string bytes;
  char chunk[64 * 1024];
  while (bytes.size() <= kMaxCanvasFileBytes) {
    // The loop condition keeps want at 1 or more, so a read of 0 bytes can only mean end of file.
    // With 10485700 bytes already held, want is 61.
    std::size_t want = std::min(sizeof chunk, kMaxCanvasFileBytes + 1 - bytes.size());
    ssize_t n = ::read(fd.get(), chunk, want);
    // A signal interrupted the call before any data arrived, so the read is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return canvas_failure("Failed to read Project Canvas file: ", std::error_code(errno, std::generic_category()));
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ProjectCanvasFileResponse out;
  // The one extra byte tells a full file from a longer one: 10485760 bytes are returned whole,
  // 10485761 are marked truncated.
  if (bytes.size() > kMaxCanvasFileBytes) {
    out.truncated = true;
    bytes.resize(kMaxCanvasFileBytes);
    // A character the cut went through is left out, not reported as bad text.
    bytes.resize(whole_characters(bytes));
  }
  if (auto bad = first_invalid_utf8(bytes))
    return Errf("Failed to decode Project Canvas file as UTF-8: invalid utf-8 sequence at byte {}", *bad);
  out.content = std::move(bytes);
  return out;
}

Status write_project_canvas_file(const fs::path& root, std::string_view requested, std::string_view content) {
  fs::path target = TRY(resolve_writable_project_canvas_file(root, requested));
  // The size limit is not applied here; the write command checks it before calling.
  return storage::with_storage_lock(target, [&]() -> Status { return core::write_string_atomically(target, content); });
}

// The index is not updated, so an entry for the trashed document remains until the index is next
// written.
Status trash_project_canvas_file(const fs::path& root, std::string_view requested) {
  fs::path file = TRY(resolve_existing_project_canvas_file(root, requested));
  auto moved = platform::move_to_trash(file);
  if (!moved) return Errf("Failed to move Project Canvas file to trash: {}", moved.error());
  return {};
}

Status migrate_legacy_workspace_canvases(const types::WorkspaceEntry& entry, const fs::path& root) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(root / kMigrationSentinel, ec))) return {};
  fs::path legacy = fs::path(entry.path) / ".ravik" / "canvases";
  // Returns without a sentinel, so a legacy folder that appears later is still imported.
  if (!fs::is_directory(fs::status(legacy, ec))) return {};
  fs::create_directories(root, ec);
  if (ec) return canvas_failure("Failed to create Project Canvas directory: ", ec);
  fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return canvas_failure("Failed to resolve Project Canvas root: ", ec);
  fs::directory_iterator it(legacy, ec);
  if (ec) return canvas_failure("Failed to read legacy Intent Canvas directory: ", ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    auto st = it->symlink_status(ec);
    if (ec) return canvas_failure("Failed to inspect legacy Intent Canvas entry: ", ec);
    if (!fs::is_regular_file(st)) continue;
    std::string raw_name = unicode::to_valid_utf8(it->path().filename().native());
    auto name = validate_project_canvas_file_path(raw_name);
    if (!name || *name != raw_name) continue;
    fs::path target = canonical_root / *name;
    // A document already in the root wins, which also lets a repeated import pass over what it
    // copied before. A missing target may set ec here, but the next increment resets it before the
    // check after the loop.
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    auto text = storage::read_utf8_file(it->path());
    if (!text) return Errf("Failed to read legacy Intent Canvas file: {}", text.error());
    // An oversized file is skipped without failing the import, whereas an unreadable one fails it.
    if (text->size() > kMaxCanvasFileBytes) continue;
    TRY(storage::with_storage_lock(target, [&]() -> Status { return core::write_string_atomically(target, *text); }));
  }
  if (ec) return canvas_failure("Failed to read legacy Intent Canvas entry: ", ec);
  // Has to follow the copying, since it lists the documents now in the root. If a legacy
  // "index.json" was copied too, it stands and nothing is rebuilt.
  TRY(synthesize_index_from_canvas_documents(canonical_root));
  // The name check does not accept the sentinel's name, so the commands cannot read, write or
  // trash it.
  auto sentinel = core::write_string_atomically(canonical_root / kMigrationSentinel, "1");
  if (!sentinel) return Errf("Failed to write Project Canvas migration sentinel: {}", sentinel.error());
  return {};
}

}  // namespace tolvex::project_canvas
