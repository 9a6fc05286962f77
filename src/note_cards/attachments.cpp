/*
 * Turns a card's attachment inputs into stored image files plus the records that describe them,
 * and later deletes the files that are no longer named. An input is first matched against the
 * existing attachments by path or stored name; without a match it is decoded from a data URL or
 * read from a source file, then written under a fresh name. The set of names returned by that
 * first step is what the cleanup step takes to decide which files stay.
 */
#include "note_cards/attachments.h"

#include <cerrno>
#include <deque>
#include <limits>
#include <mutex>
#include <map>
#include <system_error>

#include "core/crypto.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "note_cards/names.h"

namespace tolvex::note_cards {

namespace fs = std::filesystem;

namespace {

std::mutex g_ids_mutex;
std::deque<std::string> g_next_ids;

// Preset ids are used up first, front to back. The inner block ends the lock before a random id is
// drawn.
std::string new_attachment_id() {
  {
    std::lock_guard hold(g_ids_mutex);
    if (!g_next_ids.empty()) {
      std::string id = std::move(g_next_ids.front());
      g_next_ids.pop_front();
      return id;
    }
  }
  return crypto::uuid_v4();
}

std::string too_large_text() { return fmt::format("Image attachment is too large (max {} bytes).", kMaxAttachmentBytes); }

std::optional<std::string_view> content_type_of_extension(std::string_view extension) {
  std::string lower(extension);
  // Folds ASCII letters only, so "PNG" finds "png" whatever the locale.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static const std::map<std::string, std::string_view, std::less<>> table{
      {"png", "image/png"},   {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},   {"gif", "image/gif"},
      {"webp", "image/webp"}, {"bmp", "image/bmp"},  {"svg", "image/svg+xml"}, {"tif", "image/tiff"},
      {"tiff", "image/tiff"}};
  auto it = table.find(lower);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// Tells full paths from keys that may be a bare stored name. "C:/a.png" passes by its drive
// letter, "a.png" does not; the size test keeps key[1] and key[2] in range.
bool is_absolute_key(std::string_view key) {
  if (key.starts_with('/') || key.starts_with("file://")) return true;
  return key.size() >= 3 && key[1] == ':' && (key[2] == '/' || key[2] == '\\');
}

struct Decoded {
  std::string bytes;
  std::string content_type;
  std::string display_name;
};

// For "data:image/gif;base64,R0lG" the header is everything before the first comma, the media type
// is "image/gif" and the display name is built from "image.gif". ";base64" is looked for in the
// header only.
Result<Decoded> decode_data_url(std::string_view text) {
  if (!text.starts_with("data:")) return Err("Attachment is not a data URL");
  std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return Err("Malformed data URL");
  std::string_view header = text.substr(0, comma);
  if (header.find(";base64") == std::string_view::npos) return Err("Only base64 data URLs are supported");
  while (header.starts_with("data:")) header.remove_prefix(5);
  std::string media(unicode::trim(header.substr(0, header.find(';'))));
  // A URL without a media type, such as "data:;base64,AAAA", is taken as PNG.
  if (media.empty()) media = "image/png";
  if (!media.starts_with("image/")) return Err("Only image note attachments are supported");
  auto bytes = crypto::base64_decode(unicode::trim(text.substr(comma + 1)));
  if (!bytes) return Err("Invalid Base64 payload: expected the standard alphabet with canonical padding");
  if (bytes->size() > kMaxAttachmentBytes) return Err(too_large_text());
  // An image type missing from the extension table, such as "image/avif", is still accepted and
  // gets the extension "img".
  std::string ext(extension_from_content_type(media));
  return Decoded{std::move(*bytes), media, limit_made_name(sanitize_filename("image." + ext, ext))};
}

// The type is chosen by the file's extension, so a name without a known one is refused before any
// content is read.
Result<Decoded> read_source_file(std::string_view text) {
  std::string source = normalize_attachment_source_path(text);
  // A relative path would be read against whatever folder the process runs
  // in; the page only ever sends absolute ones.
  if (!source.starts_with('/')) return Errf("Attachment source not found: {}", text);
  std::error_code ec;
  (void)fs::status(source, ec);
  // status follows links, so a link whose target is gone also ends here.
  if (ec) return Errf("Attachment source not found: {}", text);
  std::optional<std::string_view> last = last_path_component(source);
  std::optional<std::string_view> extension = last ? file_extension(*last) : std::nullopt;
  std::optional<std::string_view> type;
  if (extension && unicode::is_valid_utf8(*extension)) type = content_type_of_extension(*extension);
  if (!type) return Errf("Unsupported image attachment: {}", text);
  // A regular file only, within the limit: a link to a device or a pipe with
  // no writer would fill the memory or never answer.
  auto bytes = core::read_regular_file_capped(source, kMaxAttachmentBytes);
  // Gives an oversized file the same message as an oversized data URL.
  if (!bytes && bytes.error().is_os(EFBIG)) return Err(too_large_text());
  if (!bytes) return std::unexpected(bytes.error());
  std::string ext(extension_from_content_type(*type));
  // File names on disk may hold arbitrary bytes; one that is not valid UTF-8 is replaced by
  // "image".
  std::string_view base = last && unicode::is_valid_utf8(*last) ? *last : std::string_view("image");
  return Decoded{std::move(*bytes), std::string(*type), limit_made_name(sanitize_filename(base, ext))};
}

}  // namespace

// Several extensions share a type, so this is not an exact inverse: a "jpeg" file comes back as
// "jpg" and "tif" as "tiff". The views point at literals and stay valid.
std::string_view extension_from_content_type(std::string_view content_type) {
  static const std::map<std::string_view, std::string_view> table{
      {"image/png", "png"},   {"image/jpeg", "jpg"}, {"image/gif", "gif"},          {"image/webp", "webp"},
      {"image/bmp", "bmp"},   {"image/tiff", "tiff"}, {"image/svg+xml", "svg"}};
  auto it = table.find(content_type);
  return it == table.end() ? std::string_view("img") : it->second;
}

Result<MaterializedAttachments> materialize_attachments(const fs::path& project_dir, std::string_view card_id,
                                                        const std::optional<std::vector<std::string>>& inputs,
                                                        const std::vector<NoteCardAttachment>& existing) {
  // An empty list differs from an absent one: it gives an empty name set, so the cleanup that
  // follows removes every regular file of the card.
  if (!inputs) return MaterializedAttachments{existing, std::nullopt};
  fs::path assets = project_dir / "assets" / std::string(card_id);
  if (!inputs->empty()) {
    std::error_code ec;
    fs::create_directories(assets, ec);
    if (ec) return std::unexpected(os_error(ec));
  }
  std::map<std::string, const NoteCardAttachment*> index;
  for (const auto& attachment : existing) {
    // Each attachment is indexed under two keys, its full path and its stored name, so an input
    // may use either. The pointers lead into existing, which must stay unchanged during the loop.
    index[normalize_attachment_path_key(attachment.absolute_path)] = &attachment;
    index[sanitize_attachment_relative_path(attachment.relative_path, attachment.file_name)] = &attachment;
  }
  std::set<std::string> keys_seen;
  std::set<std::string> names_in_use;
  std::vector<NoteCardAttachment> result;
  for (const auto& input : *inputs) {
    std::string_view text = unicode::trim(input);
    if (text.empty()) continue;
    std::string key = normalize_attachment_path_key(text);
    if (!keys_seen.insert(key).second) continue;
    const NoteCardAttachment* known = nullptr;
    if (auto it = index.find(key); it != index.end()) {
      known = it->second;
    } else if (!is_absolute_key(key)) {
      if (auto by_name = index.find(sanitize_attachment_relative_path(text, std::nullopt)); by_name != index.end())
        known = by_name->second;
    }
    if (known) {
      // Two different keys can lead to the same attachment; the name set keeps it from being
      // listed twice.
      if (names_in_use.insert(known->relative_path).second) result.push_back(*known);
      continue;
    }
    std::string id = new_attachment_id();
    Decoded decoded = text.starts_with("data:") ? TRY(decode_data_url(text)) : TRY(read_source_file(text));
    std::string prefix = id.substr(0, 8);
    std::string candidate;
    // With prefix "1a2b3c4d" and display name "cat.png" the first try is "1a2b3c4d-cat.png", then
    // "1a2b3c4d-1-cat.png", until a name is not yet taken.
    for (std::uint64_t n = 0;; ++n) {
      candidate = n == 0 ? prefix + "-" + decoded.display_name
                         : prefix + "-" + std::to_string(n) + "-" + decoded.display_name;
      if (!names_in_use.contains(candidate) || n == std::numeric_limits<std::uint64_t>::max()) break;
    }
    fs::path stored = assets / candidate;
    TRY(core::write_string_atomically(stored, decoded.bytes));
    names_in_use.insert(candidate);
    result.push_back(NoteCardAttachment{.id = id,
                                        .file_name = decoded.display_name,
                                        .content_type = decoded.content_type,
                                        .relative_path = candidate,
                                        .absolute_path = path_text(stored),
                                        .size_bytes = decoded.bytes.size()});
  }
  return MaterializedAttachments{std::move(result), std::move(names_in_use)};
}

Status remove_unused_attachment_files(const fs::path& project_dir, std::string_view card_id,
                                      const std::set<std::string>& names_in_use) {
  fs::path assets = project_dir / "assets" / std::string(card_id);
  std::error_code ec;
  if (!fs::exists(fs::status(assets, ec))) return {};
  fs::directory_iterator it(assets, ec);
  if (ec) return std::unexpected(os_error(ec));
  // Paths are collected first and deleted afterwards, so the folder does not change while it is
  // being iterated.
  std::vector<fs::path> unused;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A separate error code lets an entry whose type can't be read be skipped without disturbing
    // the loop's own error.
    std::error_code type_ec;
    if (!fs::is_regular_file(it->status(type_ec))) continue;
    std::string name = unicode::to_valid_utf8(it->path().filename().native());
    if (!names_in_use.contains(name)) unused.push_back(it->path());
  }
  // A failed increment turns the iterator into the end iterator, so the error shows only after the
  // loop.
  if (ec) return std::unexpected(os_error(ec));
  for (const auto& path : unused) {
    fs::remove(path, ec);
    if (ec) return std::unexpected(os_error(ec));
  }
  // Subfolders are not deleted above, so one of them keeps the folder in place.
  if (fs::is_empty(assets, ec) && !ec) {
    fs::remove(assets, ec);
    if (ec) return std::unexpected(os_error(ec));
  }
  return ec ? std::unexpected(os_error(ec)) : Status{};
}

namespace test_hooks {
// Replaces whatever ids were left over; an empty list brings back random ids.
void use_attachment_ids(std::vector<std::string> ids) {
  std::lock_guard hold(g_ids_mutex);
  g_next_ids.assign(std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()));
}
}  // namespace test_hooks

}  // namespace tolvex::note_cards
