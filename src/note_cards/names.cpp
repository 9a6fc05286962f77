/*
 * Turns user-supplied names, paths and URIs into the file names and comparison keys that note
 * cards use. The path rules rest on one splitter, so finding the last component and comparing two
 * paths agree on what a component is. An attachment reference is decoded to a plain path, that
 * path is brought to a comparable key, and the key's last usable piece is sanitized into a single
 * file name. Hydration then joins such a name to the card's assets folder.
 */
#include "note_cards/names.h"

#include <cctype>

#include "core/unicode.h"
#include "note_cards/store.h"

namespace tolvex::note_cards {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Only the text is lowered, so the prefix has to be passed in lower case already.
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_lower(text.substr(0, prefix.size())) == prefix;
}

void replace_all_chars(std::string& text, char from, char to) {
  for (char& c : text)
    if (c == from) c = to;
}

// The components of a path: a leading "/" is one of its own, "." is kept only
// at the start, empty pieces vanish.
std::vector<std::string_view> components(std::string_view path) {
  // The pieces are views into the path and stay valid only as long as its text does. "/a/./b//"
  // gives "/", "a", "b", while "./a" gives ".", "a".
  std::vector<std::string_view> out;
  bool at_start = true;
  if (path.starts_with('/')) {
    out.push_back("/");
    at_start = false;
  }
  std::size_t i = 0;
  while (true) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view piece = path.substr(i, slash - i);
    if (piece == ".") {
      if (at_start) out.push_back(piece);
    } else if (!piece.empty()) {
      out.push_back(piece);
    }
    at_start = false;
    if (slash == path.size()) break;
    i = slash + 1;
  }
  return out;
}

// Splits at "-", drops empty pieces and joins with single "-".
std::string collapse_hyphens(std::string_view mapped) {
  std::string out;
  std::size_t i = 0;
  while (i < mapped.size()) {
    std::size_t dash = mapped.find('-', i);
    if (dash == std::string_view::npos) dash = mapped.size();
    if (dash > i) {
      if (!out.empty()) out.push_back('-');
      out.append(mapped.substr(i, dash - i));
    }
    // After the last piece this steps one past the end, which stops the loop.
    i = dash + 1;
  }
  return out;
}

// What sanitize_filename leaves unchanged: ASCII letters, digits, "-", "."
// and "_", no leading, trailing or doubled "-", and not "." or "..".
bool is_clean_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.front() == '-' || name.back() == '-') return false;
  char previous = 0;
  for (char c : name) {
    bool keep = is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!keep || (c == '-' && previous == '-')) return false;
    previous = c;
  }
  return true;
}

}  // namespace

// Cuts a made name to kMaxMadeNameBytes, keeping a short extension; the
// result is ASCII, so any byte is a character boundary.
std::string limit_made_name(std::string name) {
  if (name.size() <= kMaxMadeNameBytes) return name;
  std::string ext;
  // The extension counts with its dot and must stay under 60 bytes; a longer one is cut like the
  // rest of the name. A 130-byte name ending in ".png" keeps 116 bytes of stem plus these 4, which
  // makes 120.
  if (auto e = file_extension(name); e && e->size() + 1 < kMaxMadeNameBytes / 2) ext = "." + std::string(*e);
  std::string stem = name.substr(0, kMaxMadeNameBytes - ext.size());
  while (!stem.empty() && (stem.back() == '-' || stem.back() == '.')) stem.pop_back();
  // Reached when the kept part was only dots and hyphens; without it the result could be a bare
  // extension.
  if (stem.empty()) stem = "image";
  return stem + ext;
}

std::optional<std::string_view> last_path_component(std::string_view path) {
  auto parts = components(path);
  if (parts.empty()) return std::nullopt;
  std::string_view last = parts.back();
  if (last == "/" || last == "." || last == "..") return std::nullopt;
  return last;
}

bool same_path_components(std::string_view a, std::string_view b) { return components(a) == components(b); }

std::optional<std::string_view> file_extension(std::string_view file_name) {
  if (file_name == "..") return std::nullopt;
  std::size_t dot = file_name.rfind('.');
  // A dot at position 0 marks a hidden name, not an extension. A final dot does give an extension,
  // but an empty one, as in "a.".
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

std::string sanitize_filename(std::string_view name, std::optional<std::string_view> fallback_extension) {
  std::string_view source = name;
  // Without a usable component, as in "a/..", the whole name is cleaned instead and its "/" turns
  // into a hyphen.
  if (auto last = last_path_component(name); last && unicode::is_valid_utf8(*last)) source = *last;
  std::string valid = unicode::to_valid_utf8(source);
  std::string_view trimmed = unicode::trim(valid);
  // Every byte of a non-ASCII character becomes "-"; the run collapses to one.
  std::string mapped(trimmed);
  for (char& c : mapped) {
    bool keep = is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!keep) c = '-';
  }
  std::string out = collapse_hyphens(mapped);
  if (out.empty() || out == "." || out == "..") {
    out = "image";
    if (fallback_extension) out += "." + std::string(*fallback_extension);
  }
  return out;
}

std::string percent_decode_path(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" without two hex digits after it stays as typed, so "100%" is unchanged.
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  // The check waits until all bytes are decoded, because one character can span several escapes:
  // "%C3%A9" is a single "é", and neither byte is valid alone.
  return unicode::to_valid_utf8(bytes);
}

std::string normalize_attachment_source_path(std::string_view input) {
  std::string_view t = unicode::trim(input);
  if (t.empty()) return {};
  if (starts_with_ascii_ci(t, "asset://localhost")) {
    std::string rest(t.substr(17));
    if (!rest.starts_with('/')) rest.insert(rest.begin(), '/');
    if (rest.starts_with("//")) rest.erase(0, 1);
    return percent_decode_path(rest);
  }
  if (starts_with_ascii_ci(t, "file://")) {
    std::string_view u = unicode::trim(t.substr(7));
    if (u.empty()) return std::string(t);
    auto drive_letter = [](std::string_view s) {
      return s.size() >= 2 && is_ascii_letter(s[0]) && (s[1] == ':' || s[1] == '|');
    };
    if (starts_with_ascii_ci(u, "localhost/")) {
      std::string rest(u.substr(10));
      // A path without a drive letter keeps its root: "file://localhost/Users/x"
      // names "/Users/x".
      if (!drive_letter(rest)) rest.insert(rest.begin(), '/');
      replace_all_chars(rest, '|', ':');
      return percent_decode_path(rest);
    }
    if (u.starts_with('/') || drive_letter(u)) {
      std::string rest(u);
      replace_all_chars(rest, '|', ':');
      return percent_decode_path(rest);
    }
    std::size_t slash = u.find('/');
    if (slash == std::string_view::npos) return "//" + std::string(u);
    return "//" + std::string(u.substr(0, slash)) + percent_decode_path("/" + std::string(u.substr(slash + 1)));
  }
  return std::string(t);
}

std::string normalize_attachment_path_key(std::string_view input) {
  std::string key = normalize_attachment_source_path(input);
  replace_all_chars(key, '\\', '/');
  if (key.size() >= 3 && key[0] == '/' && is_ascii_letter(key[1]) && key[2] == ':') return ascii_lower(key.substr(1));
  if (key.size() >= 2 && is_ascii_letter(key[0]) && key[1] == ':') return ascii_lower(key);
  return key;
}

std::string sanitize_attachment_relative_path(std::string_view relative_path,
                                              std::optional<std::string_view> file_name) {
  // The pick below may point into this string, so it has to live until the name is sanitized.
  std::string key = normalize_attachment_path_key(relative_path);
  std::string_view pick;
  bool found = false;
  std::string_view rest = key;
  // Walks back from the end to the last piece that is not blank, "." or "..", so "pics/a.png/.."
  // still yields "a.png". The file name serves only when no piece qualifies.
  while (!found) {
    std::size_t slash = rest.rfind('/');
    std::string_view piece = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    std::string_view trimmed = unicode::trim(piece);
    if (!trimmed.empty() && trimmed != "." && trimmed != "..") {
      pick = piece;
      found = true;
    }
    if (slash == std::string_view::npos) break;
    rest = rest.substr(0, slash);
  }
  if (!found) pick = file_name ? *file_name : std::string_view("image");
  return sanitize_filename(pick, std::nullopt);
}

NoteCardAttachment hydrate_attachment_path(const std::filesystem::path& project_dir, std::string_view card_id,
                                           NoteCardAttachment attachment) {
  // A stored name this module made is its own file key; only others are
  // worked out again.
  if (!is_clean_file_name(attachment.relative_path))
    attachment.relative_path = sanitize_attachment_relative_path(
        attachment.relative_path, std::optional<std::string_view>(attachment.file_name));
  // Whatever absolute path came in is overwritten. Card "k7" with "a.png" gets "assets/k7/a.png"
  // under the project folder.
  attachment.absolute_path =
      path_text(project_dir / "assets" / std::string(card_id) / attachment.relative_path);
  return attachment;
}

std::string path_text(const std::filesystem::path& path) {
  return is_ascii(path.native()) ? path.native() : unicode::to_valid_utf8(path.native());
}

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string lower_text(std::string_view text) { return is_ascii(text) ? ascii_lower(text) : unicode::to_lower(text); }

}  // namespace tolvex::note_cards
