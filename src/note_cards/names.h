#pragma once
// How note-card files and attachment paths are named and compared: pure text
// functions, none of which touches the file system or fails.
//
//   auto stored = note_cards::sanitize_filename("My Photo (1).PNG", "png");  // "My-Photo-1-.PNG"
//   auto key = note_cards::normalize_attachment_path_key("file:///C|/x.png");  // "c:/x.png"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::note_cards {

struct NoteCardAttachment;

// Longest name this module makes from a user's text (a folder or a display
// name), in bytes, so that no made name exceeds what a file system takes.
inline constexpr std::size_t kMaxMadeNameBytes = 120;

// ---- path text rules ("/" separated, as paths are on this platform) ----

// The last component of a path: a trailing "/" is ignored, "." components are
// dropped; none for a root, an empty path or one ending in "..".
std::optional<std::string_view> last_path_component(std::string_view path);
// Component-wise equality: "a//b/" equals "a/b", "/a" does not equal "a".
bool same_path_components(std::string_view a, std::string_view b);
// The text after the last "." of a file name; none when there is no ".", or
// only a leading one (".bashrc"), or the name is "..".
std::optional<std::string_view> file_extension(std::string_view file_name);

// ---- names ----

// A safe single file name made from a user-supplied name; never empty.
std::string sanitize_filename(std::string_view name, std::optional<std::string_view> fallback_extension);

// A name this module makes (a display name, a project folder) cut to
// kMaxMadeNameBytes, its extension kept; names already stored are never cut.
std::string limit_made_name(std::string name);

// "%XX" decoded (either case); other characters as they are; the bytes read as
// UTF-8 with U+FFFD for what is not.
std::string percent_decode_path(std::string_view text);
// The file-system path an attachment input names: a plain path, a "file://"
// URI or the webview's "asset://localhost" URL.
std::string normalize_attachment_source_path(std::string_view input);
// The key under which inputs and stored attachments are compared.
std::string normalize_attachment_path_key(std::string_view input);
// The stored file name (file key) an attachment reference denotes.
std::string sanitize_attachment_relative_path(std::string_view relative_path,
                                              std::optional<std::string_view> file_name);
// The record with relativePath and absolutePath recomputed for the folder the
// card lies in.
NoteCardAttachment hydrate_attachment_path(const std::filesystem::path& project_dir, std::string_view card_id,
                                           NoteCardAttachment attachment);

// A path as text, bytes that are not UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Text made only of ASCII characters (the common case, checked first to skip
// the Unicode work).
bool is_ascii(std::string_view text);
// Full Unicode lower-casing, with ASCII text done in place.
std::string lower_text(std::string_view text);

}  // namespace tolvex::note_cards
