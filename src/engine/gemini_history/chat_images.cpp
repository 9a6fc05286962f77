/*
 * Works out which images a chat message shows, from its JSON content and from @path references in
 * its text. Content is searched at any depth for inline data, which becomes data: URLs, and for
 * file URIs, which become plain paths. The text scan matches references, undoes their escapes and
 * keeps those with an image extension, along with the byte range that lets the same matches be cut
 * from the text. The final step picks one of these groups by precedence and returns it trimmed and
 * without duplicates.
 */
#include "engine/gemini_history/chat_images.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/strings.h"
#include "core/unicode.h"

namespace tolvex::engine::gemini_history {

namespace {

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The trimmed string under the first existing key; none when that one is no
// non-blank string (the next key is not tried then).
std::optional<std::string> first_key_text(const nlohmann::json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    auto it = object.find(key);
    if (it == object.end()) continue;
    if (!it->is_string()) return std::nullopt;
    auto text = unicode::trim(it->get_ref<const std::string&>());
    if (text.empty()) return std::nullopt;
    return std::string(text);
  }
  return std::nullopt;
}

// Follows the same rule as first_key_text: the first key present decides, even when its value is
// no object. The pointer leads into the given object and is valid only while that is unchanged.
const nlohmann::json* first_key_object(const nlohmann::json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    auto it = object.find(key);
    if (it == object.end()) continue;
    return it->is_object() ? &*it : nullptr;
  }
  return nullptr;
}

// One match of @"..." (shortest, escapes) or @ followed by non-space runs at
// `at` (the "@"); none when neither matches there.
std::optional<std::pair<std::size_t, std::string>> match_reference(std::string_view text, std::size_t at) {
  std::size_t n = text.size();
  if (at + 1 < n && text[at + 1] == '"') {
    std::size_t i = at + 2;
    bool any = false;
    while (i < n) {
      char c = text[i];
      // The first number is the offset just past the closing quote; the text excludes the quotes.
      // An empty pair of quotes does not match here, because any is still false.
      if (c == '"' && any) return std::make_pair(i + 1, std::string(text.substr(at + 2, i - at - 2)));
      if (c == '\\') {
        // A backslash takes the next character with it, so an escaped quote does not close the
        // reference.
        if (i + 1 < n && text[i + 1] != '\n') {
          i += 2;
          any = true;
          continue;
        }
        break;
      }
      if (c == '"') break;
      ++i;
      any = true;
    }
  }
  // Also reached when the quoted form fails: an unclosed @"a b yields the text "a with its quote,
  // up to the space.
  std::size_t i = at + 1;
  while (i < n) {
    if (text[i] == '\\' && i + 1 < n && text[i + 1] != '\n') {
      i += 2;
    } else if (!ascii_space(text[i])) {
      ++i;
    } else {
      break;
    }
  }
  if (i == at + 1) return std::nullopt;
  return std::make_pair(i, std::string(text.substr(at + 1, i - at - 1)));
}

std::string resolve_escapes(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      out.push_back(raw[++i]);
    } else {
      out.push_back(raw[i]);
    }
  }
  return out;
}

// Sources that cannot be looked up on disk, such as URLs and blank text, count as present; the
// others must exist.
bool reference_present(const std::string& source) {
  auto t = unicode::trim(source);
  if (t.empty()) return true;
  bool drive = t.size() >= 3 && ascii_letter(t[0]) && (t[1] == ':' || t[1] == '|') && (t[2] == '/' || t[2] == '\\');
  if (!drive && t.size() > 1 && !t.starts_with("/") && !t.starts_with("\\\\") &&
      (t.find("://") != std::string_view::npos || t.starts_with("data:")))
    return true;
  std::error_code ec;
  return std::filesystem::exists(source, ec);
}

}  // namespace

bool is_image_path_candidate(std::string_view value) {
  // Cuts a query and a fragment before the extension test, so "a.png?v=1#top" is judged as
  // "a.png". Without either mark, find() gives npos and the whole text stays.
  value = value.substr(0, value.find('?'));
  value = value.substr(0, value.find('#'));
  auto lower = core::ascii_lower(std::string(unicode::trim(value)));
  if (lower.empty()) return false;
  for (std::string_view ext : {".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp", ".svg", ".avif", ".heic", ".heif"}) {
    if (lower.ends_with(ext)) return true;
  }
  return false;
}

std::string percent_decode_path(std::string_view value) {
  std::string bytes;
  bytes.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // An incomplete or non-hex escape is copied as it is: "100%.png" comes out unchanged.
    if (value[i] == '%' && i + 2 < value.size()) {
      int hi = hex_digit(value[i + 1]), lo = hex_digit(value[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(value[i]);
  }
  // Runs once over all the bytes, because one character can span several escapes: "%C3%A9" is a
  // single letter.
  return unicode::to_valid_utf8(bytes);
}

std::vector<std::string> dedupe_string_list(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  for (const auto& value : values) {
    std::string text(unicode::trim(value));
    // Trimming comes before the comparison, so " a.png" and "a.png" are one entry; the first
    // occurrence sets the order.
    if (text.empty() || !seen.insert(text).second) continue;
    out.push_back(std::move(text));
  }
  return out;
}

std::vector<AtImageReference> extract_image_at_references(std::string_view text) {
  std::vector<AtImageReference> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t at = text.find('@', pos);
    if (at == std::string_view::npos) break;
    auto match = match_reference(text, at);
    if (!match) {
      pos = at + 1;
      continue;
    }
    std::string path = resolve_escapes(match->second);
    // Start is the offset of the "@" and end the one just past the match, both in the given text
    // and not in the unescaped path.
    if (is_image_path_candidate(path)) out.push_back({std::move(path), at, match->first});
    // A match is skipped whole even when it is no image, so an "@" inside it does not start
    // another one.
    pos = match->first;
  }
  return out;
}

std::string strip_image_at_references(std::string_view text) {
  auto refs = extract_image_at_references(text);
  // Text without image references is only trimmed; its inner spacing is left alone.
  if (refs.empty()) return std::string(unicode::trim(text));
  std::string rebuilt;
  std::size_t cursor = 0;
  for (const auto& ref : refs) {
    rebuilt.append(text.substr(cursor, ref.start - cursor));
    cursor = ref.end;
  }
  rebuilt.append(text.substr(cursor));
  std::string out;
  std::size_t start = 0;
  bool first = true;
  // Cutting references out leaves stray spaces, so each line is rebuilt with single spaces between
  // words. "see  @a.png  now" has become "see    now" here and ends as "see now". Line breaks are
  // kept.
  while (true) {
    std::size_t end = rebuilt.find('\n', start);
    std::string_view line = std::string_view(rebuilt).substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string tidy;
    bool gap = false;
    for (std::string_view rest = unicode::trim(line); !rest.empty();) {
      auto word_end = rest.find_first_of(" \t\r\f\v");
      if (word_end == std::string_view::npos) word_end = rest.size();
      // The rest starts with a space: it is noted as a gap and written only once another word
      // follows.
      if (word_end == 0) {
        gap = true;
        rest.remove_prefix(1);
        continue;
      }
      if (gap && !tidy.empty()) tidy.push_back(' ');
      gap = false;
      tidy.append(rest.substr(0, word_end));
      rest.remove_prefix(word_end);
    }
    if (!first) out.push_back('\n');
    first = false;
    out += tidy;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::string(unicode::trim(out));
}

// Counts more loosely than collect_content_image_sources gathers: inline data needs no image type
// and has no size limit, and a file is judged by its extension alone. The two results can
// therefore differ.
std::uint64_t count_inline_images(const nlohmann::json& value) {
  std::uint64_t count = 0;
  if (value.is_object()) {
    if (const auto* inline_part = first_key_object(value, {"inlineData", "inline_data"})) {
      auto data = inline_part->find("data");
      if (data != inline_part->end() && data->is_string() && !unicode::trim(data->get_ref<const std::string&>()).empty())
        ++count;
    }
    if (const auto* file_part = first_key_object(value, {"fileData", "file_data"})) {
      for (const char* key : {"fileUri", "file_uri"}) {
        auto it = file_part->find(key);
        if (it == file_part->end()) continue;
        if (it->is_string() && is_image_path_candidate(it->get_ref<const std::string&>())) ++count;
        // The first key present decides; the other spelling is not tried, so one file is not
        // counted twice.
        break;
      }
    }
    for (const auto& [key, member] : value.items()) count += count_inline_images(member);
  } else if (value.is_array()) {
    for (const auto& element : value) count += count_inline_images(element);
  }
  return count;
}

void collect_content_image_sources(const nlohmann::json& value, std::vector<std::string>& sources) {
  if (value.is_object()) {
    if (const auto* inline_part = first_key_object(value, {"inlineData", "inline_data"})) {
      if (auto data = first_key_text(*inline_part, {"data"})) {
        std::string mime = first_key_text(*inline_part, {"mimeType", "mime_type"}).value_or("image/png");
        // Inline data without a type is taken as PNG. Data longer than 3000000 characters is left
        // out, measured on the encoded text.
        if (core::ascii_lower(mime).starts_with("image/") && data->size() < 3000001)
          sources.push_back("data:" + mime + ";base64," + *data);
      }
    }
    if (const auto* file_part = first_key_object(value, {"fileData", "file_data"})) {
      if (auto uri = first_key_text(*file_part, {"fileUri", "file_uri"})) {
        auto mime = first_key_text(*file_part, {"mimeType", "mime_type", "mimeData", "mime_data"});
        // A stated type decides alone, so "a.png" marked text/plain is left out; the extension
        // matters only when no type is given.
        if (mime ? core::ascii_lower(*mime).starts_with("image/") : is_image_path_candidate(*uri))
          sources.push_back(normalize_history_image_source(*uri));
      }
    }
    for (const auto& [key, member] : value.items()) collect_content_image_sources(member, sources);
  } else if (value.is_array()) {
    for (const auto& element : value) collect_content_image_sources(element, sources);
  }
}

std::string normalize_history_image_source(std::string_view raw) {
  std::string s(unicode::trim(raw));
  if (s.size() < 7 || core::ascii_lower(s.substr(0, 7)) != "file://") return s;
  std::string rest(unicode::trim(std::string_view(s).substr(7)));
  if (rest.empty()) return s;
  std::optional<std::string> local;
  if (rest.size() >= 10 && core::ascii_lower(rest.substr(0, 10)) == "localhost/") {
    // Cuts 9 characters and not 10, so the slash after "localhost" stays as the start of the path.
    local = rest.substr(9);
  } else if (rest.starts_with("/") || (rest.size() >= 2 && ascii_letter(rest[0]) && (rest[1] == ':' || rest[1] == '|'))) {
    local = rest;
  }
  if (local) {
    // Runs before the decoding, so a bar written as %7C stays a bar.
    for (auto& c : *local) {
      if (c == '|') c = ':';
    }
    // Removes the slash before a drive letter: "/C:/x" becomes "C:/x".
    if (local->size() > 2 && (*local)[0] == '/' && ascii_letter((*local)[1]) && (*local)[2] == ':') local->erase(0, 1);
    return percent_decode_path(*local);
  }
  auto slash = rest.find('/');
  if (slash == std::string::npos) return "//" + rest;
  return "//" + rest.substr(0, slash) + percent_decode_path(rest.substr(slash));
}

std::vector<std::string> extract_message_images(const nlohmann::json& message,
                                                const std::optional<std::string>& reference_text) {
  std::vector<std::string> references;
  if (reference_text) {
    for (const auto& ref : extract_image_at_references(*reference_text))
      references.push_back(normalize_history_image_source(ref.path));
  }
  std::vector<std::string> content;
  if (message.is_object()) {
    if (auto it = message.find("content"); it != message.end()) collect_content_image_sources(*it, content);
  }
  auto has_data = std::any_of(content.begin(), content.end(),
                              [](const std::string& s) { return core::ascii_lower(s).starts_with("data:image/"); });
  // Inline data in the content wins over the text's references, so a picture both referenced and
  // embedded is not listed twice.
  if (has_data) return dedupe_string_list(content);
  std::vector<std::string> present;
  for (const auto& ref : references) {
    if (reference_present(ref)) present.push_back(ref);
  }
  // Next come the references that can still be found, ahead of content that holds only links or
  // paths.
  if (!present.empty()) return dedupe_string_list(present);
  if (!content.empty()) return dedupe_string_list(content);
  // With nothing better, references to missing files are returned too, so the message still shows
  // that it had images.
  return dedupe_string_list(references);
}

}  // namespace tolvex::engine::gemini_history
