/*
 * Copies a set of workspace files into one export folder, with a manifest that tells where the
 * copies came from. export_rewind_files_inner drives it: it resolves a path to a source, picks a
 * relative destination, copies the bytes or takes a deleted file's from git's HEAD, and adds a
 * manifest entry. This happens in a temporary folder that is renamed into place at the end, so one
 * failing entry gives up the whole export. A process-wide mutex lets one export run at a time. The
 * schemas at the end fix the records' JSON keys.
 */
#include "workspace_files/rewind_export.h"

#include <git2.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>

#include "core/crypto.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "git_utils/repository.h"
#include "types/json_io.h"
#include "workspace_files/files.h"

namespace tolvex::workspace_files {

namespace {

// The mutex is a function-local static, so it is built on first use and shared by all exports of
// this process; it does not hold back another process.
std::mutex& rewind_export_lock() {
  static std::mutex lock;
  return lock;
}

// Touches A to Z alone, so the result does not depend on the locale and the bytes of non-ASCII
// characters stay as they are.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "C:/x", "C:\x" or "\\server": an absolute path of another platform.
bool looks_foreign_absolute(std::string_view raw) {
  // std::filesystem does not take "C:/x" for absolute on a POSIX system, so without this test it
  // would be joined to the workspace root as a relative path.
  if (raw.size() >= 3 && is_ascii_alpha(raw[0]) && raw[1] == ':' && (raw[2] == '/' || raw[2] == '\\')) return true;
  return raw.starts_with("\\\\");
}

bool starts_with_file_scheme(std::string_view raw) { return raw.size() >= 7 && lower_ascii(raw.substr(0, 7)) == "file://"; }

// The day in local time, for the folder name. The manifest's exported_at is in UTC, so the two can
// show different dates around midnight.
std::string local_date() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // "YYYY-MM-DD" takes 10 characters and the terminating zero, which fits in 16.
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return buf;
}

// Holds its own copy of the blob's bytes, so it stays valid after the git objects it was read from
// are gone.
struct HeadBlob {
  std::string content;
  std::filesystem::path working_tree_path;
};

// From the repository at exactly the workspace's git root: one above it is
// not the workspace's, and without a git root nothing is taken.
std::optional<HeadBlob> try_read_deleted_file_from_git_head(const std::filesystem::path& root,
                                                            const std::optional<std::filesystem::path>& git_root,
                                                            const std::filesystem::path& source) {
  if (!git_root) return std::nullopt;
  auto opened = git_utils::open_repository_no_search(*git_root);
  if (!opened) return std::nullopt;
  git_utils::Repository repo = std::move(*opened);
  const char* workdir = git_repository_workdir(repo.get());
  // A bare repository has no working tree, and so no path that the source could be measured
  // against.
  if (!workdir) return std::nullopt;
  std::error_code ec;
  // git's path may run through symlinks while the workspace root is canonical; both must have the
  // same form for the prefix comparison below. If resolving fails, git's own spelling is used.
  std::filesystem::path tree_root = std::filesystem::canonical(workdir, ec);
  if (ec) tree_root = std::filesystem::path(workdir);
  std::filesystem::path absolute = source.is_absolute() ? source : root / source;
  auto relative = relative_path_from_absolute(tree_root, absolute);
  if (!relative || relative->empty()) return std::nullopt;
  git_object* tree_obj = nullptr;
  // "HEAD^{tree}" peels the commit down to its top tree. It fails in a repository without a first
  // commit, and the file then counts as not recoverable.
  if (git_revparse_single(&tree_obj, repo.get(), "HEAD^{tree}") != 0) return std::nullopt;
  git_utils::Object tree(tree_obj);
  git_tree_entry* entry = nullptr;
  if (git_tree_entry_bypath(&entry, reinterpret_cast<git_tree*>(tree.get()), relative->c_str()) != 0)
    return std::nullopt;
  git_object* blob_obj = nullptr;
  int rc = git_tree_entry_to_object(&blob_obj, repo.get(), entry);
  // The entry belongs to the caller. It is freed before rc is looked at, so the failing path
  // releases it as well.
  git_tree_entry_free(entry);
  if (rc != 0) return std::nullopt;
  git_utils::Object blob(blob_obj);
  // A path can also name a folder, which git stores as a tree; the cast below is valid for a blob
  // alone.
  if (git_object_type(blob.get()) != GIT_OBJECT_BLOB) return std::nullopt;
  auto* b = reinterpret_cast<git_blob*>(blob.get());
  // The size is passed along, so content with zero bytes is copied whole. These are the stored
  // bytes, without the line-end conversion or filters a checkout may apply.
  return HeadBlob{std::string(static_cast<const char*>(git_blob_rawcontent(b)), static_cast<std::size_t>(git_blob_rawsize(b))),
                  tree_root / *relative};
}

// The source path an entry names: a file URL, an absolute path, or a path
// relative to the root.
Result<std::filesystem::path> rewind_source_path(const std::filesystem::path& root, const std::string& raw) {
  if (starts_with_file_scheme(raw)) {
    std::string_view rest = std::string_view(raw).substr(7);
    auto slash = rest.find('/');
    // Host and path are split before they are decoded, so an escaped "%2F" in the host cannot move
    // the border between them. Without a slash, substr takes the whole rest as the host.
    std::string host = TRY(decode_rewind_file_uri_component(rest.substr(0, slash)));
    std::string path =
        slash == std::string_view::npos ? std::string() : TRY(decode_rewind_file_uri_component(rest.substr(slash)));
    if (host.empty() && path.empty()) return Err("Invalid rewind file URI.");
    if (!host.empty() && lower_ascii(host) != "localhost") return std::filesystem::path("//" + host + path);
    // Drops the slash a URL puts before a drive letter. At least four characters are needed, since
    // the test reads up to path[3].
    if (path.size() >= 4 && path[0] == '/' && is_ascii_alpha(path[1]) && path[2] == ':' && path[3] == '/')
      path.erase(0, 1);
    return std::filesystem::path(path);
  }
  std::filesystem::path as_path(raw);
  if (as_path.is_absolute() || looks_foreign_absolute(raw)) return as_path;
  // Normalizing refuses "..", so the joined path cannot climb above the root by its spelling;
  // symlinks are resolved later, by the caller.
  return root / TRY(normalize_rewind_relative_source_path(raw));
}

// Creates the folders on the way to the destination first, as the relative path may hold several
// levels. The prefix lets the caller name the entry and the kind of source in the error.
Status copy_into(const std::filesystem::path& destination, std::string_view bytes, const std::string& error_prefix) {
  std::error_code ec;
  std::filesystem::create_directories(destination.parent_path(), ec);
  if (ec) return Err("Failed to create rewind export parent directory: " + core::os_error_text(ec));
  auto written = core::replace_file_atomically(destination, bytes);
  if (!written) return Err(error_prefix + written.error());
  return {};
}

std::string slashed(const std::filesystem::path& path) {
  std::string out = unicode::to_valid_utf8(path.string());
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

}  // namespace

// Works character by character: runs of separators become one dash, letters, numbers and "_" stay,
// and other characters are dropped. " Fix: a/b, c. " gives "Fix-a-b-c": the colon goes, comma and
// space make a single dash, and the dash from the last dot is cut off. If nothing is left, the
// fallback is the answer.
std::string sanitize_rewind_export_segment(std::string_view text, std::string_view fallback) {
  std::string_view trimmed = unicode::trim(text);
  std::string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(trimmed.data());
  std::int32_t length = static_cast<std::int32_t>(trimmed.size());
  for (std::int32_t i = 0; i < length;) {
    std::int32_t start = i;
    UChar32 c = 0;
    // U8_NEXT moves i past the whole sequence, which is why the loop has no step of its own. An
    // ill-formed sequence gives a negative c and is skipped.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) continue;
    bool separator = u_isUWhiteSpace(c) || c == '-' || c == ',' || c == '.' || c == '/' || c == '\\' ||
                     c == 0x3002 || c == 0xFF0C;
    if (separator) {
      // Adds no dash at the start or after another dash, so the dash runs are merged here.
      if (!out.empty() && out.back() != '-') out.push_back('-');
    } else if (c == '_' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
               u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE) {
      // Copies the bytes from start to i, so a character of several bytes is taken over unchanged.
      out.append(trimmed.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  std::string_view view = out;
  while (!view.empty() && view.front() == '-') view.remove_prefix(1);
  while (!view.empty() && view.back() == '-') view.remove_suffix(1);
  view = unicode::trim(view);
  // A segment names a folder that is removed and rebuilt: never "." or "..".
  if (view.empty() || view == "." || view == "..") return std::string(fallback);
  return std::string(view);
}

Result<std::string> decode_rewind_file_uri_component(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // An escape needs two hex digits after the sign: "%41" passes, while "%4" and "%zz" are
    // errors. This check also keeps std::stoi from throwing below.
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return Err("Invalid rewind file URI.");
    out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
    // Together with the loop's own step this moves past all three characters of the escape.
    i += 2;
  }
  // Checked on the finished text, as one character may be spread over several escapes, such as
  // "%C3%A9".
  if (!unicode::is_valid_utf8(out)) return Err("Invalid rewind file URI.");
  return out;
}

// Gives a path with forward slashes and no empty, "." or ".." piece: "/src//a/./b/" becomes
// "src/a/b". A ".." anywhere is an error, and so is a leading ".", as in "./a". Since the first
// piece is a real name, a successful result is not empty.
Result<std::string> normalize_rewind_relative_source_path(std::string_view text) {
  std::string path(unicode::trim(text));
  std::replace(path.begin(), path.end(), '\\', '/');
  std::string_view view = path;
  while (!view.empty() && view.front() == '/') view.remove_prefix(1);
  while (!view.empty() && view.back() == '/') view.remove_suffix(1);
  if (view.empty()) return Err("File path cannot be empty.");
  std::string out;
  bool first = true;
  while (true) {
    auto slash = view.find('/');
    std::string_view piece = view.substr(0, slash);
    if (piece == ".." || (piece == "." && first)) return Err("Invalid rewind file path.");
    if (!piece.empty() && piece != ".") {
      if (!out.empty()) out.push_back('/');
      out.append(piece);
    }
    if (!piece.empty()) first = false;
    if (slash == std::string_view::npos) break;
    // Steps past the slash as well. The last piece has no slash after it and has already left the
    // loop.
    view.remove_prefix(slash + 1);
  }
  return out;
}

// Picks where a source is stored below "files". Inside the root it is the path relative to the
// root. A relative entry that resolves to somewhere else, for instance through a symlink, keeps
// the path it was given. Other sources go below "external", so "/etc/hosts" becomes
// "external/etc/hosts".
Result<std::string> resolve_rewind_destination_relative(const std::filesystem::path& root,
                                                        const std::filesystem::path& source, std::string_view raw) {
  if (path_starts_with(source, root)) return TRY(relative_path_from_absolute(root, source));
  std::string trimmed(unicode::trim(raw));
  if (!std::filesystem::path(trimmed).is_absolute() && !looks_foreign_absolute(trimmed) && !trimmed.starts_with("//") &&
      !starts_with_file_scheme(trimmed))
    return normalize_rewind_relative_source_path(trimmed);
  std::string out = "external";
  for (const auto& part : source) {
    std::string piece = part.string();
    // Leaving out the root and the dot pieces keeps the joined text relative and below "external".
    if (piece.empty() || piece == "/" || piece == "." || piece == "..") continue;
    out += "/" + piece;
  }
  return out;
}

// Brings the spellings of a status down to one letter, without regard to case or outer spaces: "
// Deleted " gives "D". An unknown word gives nothing instead of an error, so the entry is exported
// without a change status.
std::optional<std::string> rewind_change_status(const std::optional<std::string>& status) {
  if (!status) return std::nullopt;
  std::string s = lower_ascii(unicode::trim(*status));
  if (s == "a" || s == "add" || s == "added") return "A";
  if (s == "d" || s == "delete" || s == "deleted" || s == "remove" || s == "removed") return "D";
  if (s == "m" || s == "modify" || s == "modified" || s == "update" || s == "updated") return "M";
  if (s == "r" || s == "rename" || s == "renamed") return "R";
  return std::nullopt;
}

std::string rfc3339_utc_now() {
  auto now = std::chrono::system_clock::now();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // Whole seconds go through gmtime_r, and the remainder is kept apart because strftime has no
  // field for nanoseconds.
  std::time_t seconds = static_cast<std::time_t>(ns / 1'000'000'000);
  long fraction = static_cast<long>(ns % 1'000'000'000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &utc);
  std::string out = buf;
  if (fraction != 0) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%09ld", fraction);
    std::string f = digits;
    // Keeps the shortest group that loses nothing: 120000000 ns gives ".120", 120500000 gives
    // ".120500" and 1 gives ".000000001". The padding to nine digits above is what makes cutting
    // from the left correct.
    std::size_t keep = fraction % 1'000'000 == 0 ? 3 : fraction % 1'000 == 0 ? 6 : 9;
    out += "." + f.substr(0, keep);
  }
  return out + "+00:00";
}

Result<RewindExportResult> export_rewind_files_inner(const std::filesystem::path& workspace,
                                                     const std::optional<std::filesystem::path>& git_root,
                                                     const std::filesystem::path& app_home, std::string_view engine,
                                                     std::string_view session_id, std::string_view target_message_id,
                                                     std::string_view conversation_label,
                                                     const std::vector<RewindExportFileEntry>& files) {
  // Held until the function returns, so two exports of the same target cannot interleave their
  // renames below.
  std::lock_guard guard(rewind_export_lock());
  std::string engine_text(unicode::trim(engine));
  // The engine becomes a folder name without going through the sanitizer, so it must be one of
  // these three words exactly.
  if (engine_text != "codex" && engine_text != "claude" && engine_text != "gemini")
    return Err("Unsupported rewind export engine.");
  std::string session(unicode::trim(session_id));
  if (session.empty()) return Err("Session ID is required for rewind export.");
  std::string target(unicode::trim(target_message_id));
  if (target.empty()) return Err("Target message ID is required for rewind export.");
  if (files.empty()) return Err("At least one file is required for rewind export.");
  std::error_code ec;
  // Sources are resolved to canonical paths later; the root needs the same form, or a workspace
  // reached through a symlink would not be found as their prefix. A workspace that does not exist
  // ends the export here.
  auto root = std::filesystem::canonical(workspace, ec);
  if (ec) return Err("Failed to resolve workspace root: " + core::os_error_text(ec));

  std::string target_segment = sanitize_rewind_export_segment(target, "target");
  std::filesystem::path output = app_home / "chat-diff" / engine_text / local_date() /
                                 sanitize_rewind_export_segment(session, "session") / target_segment;
  // Built beside its final place and moved there whole, so a failing entry
  // leaves the previous export as it was.
  std::filesystem::path building = output.parent_path() / ("." + target_segment + "." + crypto::uuid_v4() + ".tmp");
  std::filesystem::create_directories(building / "files", ec);
  if (ec) return Err("Failed to create rewind export directory: " + core::os_error_text(ec));
  auto discard = [&] {
    std::error_code ignored;
    std::filesystem::remove_all(building, ignored);
  };

  // file_count can be set now: an entry either adds exactly one manifest entry or fails the whole
  // export. exported_at and files are filled in later.
  RewindExportManifest manifest{.schema_version = 2,
                                .engine = engine_text,
                                .session_id = session,
                                .target_message_id = target,
                                .export_id = target_segment,
                                .conversation_label = std::string(unicode::trim(conversation_label)),
                                .exported_at = {},
                                .workspace_root = unicode::to_valid_utf8(root.string()),
                                .files_dir = "files",
                                .file_count = files.size(),
                                .files = {}};
  for (const auto& file : files) {
    // A lambda, so that its error returns, those inside TRY included, end this entry alone and
    // come back to the one place that removes the temporary folder.
    auto entry = [&]() -> Result<RewindExportManifestEntry> {
      std::string raw(unicode::trim(file.path));
      if (raw.empty()) return Err("Encountered empty rewind file path.");
      auto letter = rewind_change_status(file.status);
      auto source = TRY(rewind_source_path(root, raw));
      std::error_code cec;
      // Resolves symlinks and also tells whether the file exists. A missing file is a normal case
      // here; another error, such as a denied permission, fails the export instead of passing for
      // a deletion.
      auto canonical = std::filesystem::canonical(source, cec);
      std::filesystem::path missing_path = source;
      bool missing = false;
      if (cec) {
        if (cec != std::errc::no_such_file_or_directory)
          return Err("Failed to resolve rewind source file '" + raw + "': " + core::os_error_text(cec));
        missing = true;
      } else {
        // The file can vanish between resolving and this call; it then counts as missing under its
        // resolved path.
        struct stat st {};
        if (::stat(canonical.c_str(), &st) != 0) {
          if (errno != ENOENT) return Err("Failed to read rewind source metadata '" + raw + "': " + core::os_error_text(errno));
          missing = true;
          missing_path = canonical;
        } else if (!S_ISREG(st.st_mode)) {
          return Err("Rewind source is not a file: " + raw);
        }
      }
      // A file that is on disk is copied from there even if its status says "D"; the entry then
      // keeps that letter, but source_missing and is_deleted are false.
      if (!missing) {
        auto relative = TRY(resolve_rewind_destination_relative(root, canonical, raw));
        auto bytes = core::read_file_bytes(canonical);
        if (!bytes) return Err("Failed to export rewind file '" + raw + "': " + bytes.error());
        TRY(copy_into(building / "files" / relative, *bytes, "Failed to export rewind file '" + raw + "': "));
        return RewindExportManifestEntry{unicode::to_valid_utf8(canonical.string()), slashed("files/" + relative), false,
                                         letter, false};
      }
      // HEAD is asked only about files marked as deleted. For another status, old content from
      // HEAD could be mistaken for the file's state in those turns.
      if (letter == "D") {
        if (auto head = try_read_deleted_file_from_git_head(root, git_root, missing_path)) {
          auto relative = TRY(resolve_rewind_destination_relative(root, missing_path, raw));
          TRY(copy_into(building / "files" / relative, head->content,
                        "Failed to export rewind file '" + raw + "' from git head: "));
          return RewindExportManifestEntry{unicode::to_valid_utf8(head->working_tree_path.string()),
                                           slashed("files/" + relative), true, "D", true};
        }
      }
      // Nothing to copy: the entry is still listed, without a stored path, so the manifest shows
      // that the file was asked for.
      return RewindExportManifestEntry{unicode::to_valid_utf8(missing_path.string()), std::nullopt, true, letter,
                                       letter == "D"};
    }();
    if (!entry) {
      discard();
      return std::unexpected(entry.error());
    }
    manifest.files.push_back(std::move(*entry));
  }
  // Taken after the last copy, and written in the manifest once all entries are known.
  manifest.exported_at = rfc3339_utc_now();
  if (auto written = core::replace_file_atomically(building / "manifest.json", types::to_file_form(manifest)); !written) {
    discard();
    return Err("Failed to write rewind export manifest: " + written.error());
  }
  // Swap the new export in; the previous one goes only once the new one is complete.
  std::filesystem::path old = output.parent_path() / ("." + target_segment + "." + crypto::uuid_v4() + ".old");
  bool had_old = std::filesystem::exists(output, ec);
  if (had_old) {
    // A directory cannot be renamed onto one that is not empty, so the previous export is moved
    // aside first. If that fails, it is still in its place and the new one is dropped.
    std::filesystem::rename(output, old, ec);
    if (ec) {
      discard();
      return Err("Failed to replace rewind export directory: " + core::os_error_text(ec));
    }
  }
  std::filesystem::rename(building, output, ec);
  if (ec) {
    if (had_old) std::filesystem::rename(old, output, ec);
    discard();
    return Err("Failed to replace rewind export directory: " + core::os_error_text(ec));
  }
  // The new export is already in place, so a failure to delete the old folder does not change the
  // result.
  if (had_old) std::filesystem::remove_all(old, ec);
  return RewindExportResult{.output_path = unicode::to_valid_utf8(output.string()),
                            .files_path = unicode::to_valid_utf8((output / "files").string()),
                            .manifest_path = unicode::to_valid_utf8((output / "manifest.json").string()),
                            .export_id = target_segment,
                            .file_count = manifest.files.size()};
}

}  // namespace tolvex::workspace_files

namespace tolvex::types {

using namespace tolvex::workspace_files;

// The schema is a local static: built once, on the first call, and returned by reference
// afterwards. The other schemas here work the same way. status is not marked as required, so an
// entry may name a path alone.
const RecordSchema& RecordTraits<RewindExportFileEntry>::schema() {
  using R = RewindExportFileEntry;
  static const RecordSchema schema = make_record_schema<R>(
      "RewindExportFileEntry", {field<&R::path>("path", Presence::Required), field<&R::status>("status")});
  return schema;
}

const RecordSchema& RecordTraits<RewindExportResult>::schema() {
  using R = RewindExportResult;
  static const RecordSchema schema = make_record_schema<R>(
      "RewindExportResult",
      {field<&R::output_path>("outputPath", Presence::Required), field<&R::files_path>("filesPath", Presence::Required),
       field<&R::manifest_path>("manifestPath", Presence::Required),
       field<&R::export_id>("exportId", Presence::Required), field<&R::file_count>("fileCount", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<RewindExportManifestEntry>::schema() {
  using R = RewindExportManifestEntry;
  // storedPath is left optional for a missing file that could not be recovered, changeStatus for a
  // status that was absent or not understood.
  static const RecordSchema schema = make_record_schema<R>(
      "RewindExportManifestEntry",
      {field<&R::source_path>("sourcePath", Presence::Required), field<&R::stored_path>("storedPath"),
       field<&R::source_missing>("sourceMissing", Presence::Required), field<&R::change_status>("changeStatus"),
       field<&R::is_deleted>("isDeleted", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<RewindExportManifest>::schema() {
  using R = RewindExportManifest;
  // The strings are the keys in manifest.json; renaming a C++ member leaves them alone, while
  // changing a string changes the file format that schemaVersion numbers.
  static const RecordSchema schema = make_record_schema<R>(
      "RewindExportManifest",
      {field<&R::schema_version>("schemaVersion", Presence::Required), field<&R::engine>("engine", Presence::Required),
       field<&R::session_id>("sessionId", Presence::Required),
       field<&R::target_message_id>("targetMessageId", Presence::Required),
       field<&R::export_id>("exportId", Presence::Required),
       field<&R::conversation_label>("conversationLabel", Presence::Required),
       field<&R::exported_at>("exportedAt", Presence::Required),
       field<&R::workspace_root>("workspaceRoot", Presence::Required),
       field<&R::files_dir>("filesDir", Presence::Required), field<&R::file_count>("fileCount", Presence::Required),
       field<&R::files>("files", Presence::Required)});
  return schema;
}

}  // namespace tolvex::types
