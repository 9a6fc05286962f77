// Languages, file reading and the symbol under the cursor.

#include <sys/stat.h>

#include <system_error>

#include "assistant_resources/code_intel/code_intel.h"
#include "core/file_io.h"
#include "core/strings.h"
#include "core/unicode.h"

namespace tolvex::assistant_resources::code_intel {

namespace {

// Compares whole path components, not text, so "/ws2/a.go" is not under "/ws". It reads nothing
// from disk and resolves no links or "..", so a caller that needs the real location must
// canonicalise first. The root itself counts as under the root.
bool under(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    // A root with a trailing slash ends in an empty component; stopping there lets "/ws/" still
    // match "/ws/a.go".
    if (r->empty() && std::next(r) == root.end()) break;
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

bool is_ident(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Byte offsets of the scalars of valid UTF-8 text.
std::vector<std::size_t> scalar_offsets(std::string_view text) {
  std::vector<std::size_t> out;
  // Continuation bytes look like 10xxxxxx and are passed over, so "aéb" gives 0, 1, 3 and an index
  // into the result is a character column.
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) out.push_back(i);
  return out;
}

// Lines count from 0. Text that ends in '\n' has one more, empty line after it; a number past the
// last line gives nullopt.
std::optional<std::string_view> nth_line(std::string_view text, std::uint32_t line) {
  std::size_t pos = 0;
  for (std::uint32_t i = 0; i < line; ++i) {
    auto next = text.find('\n', pos);
    if (next == std::string_view::npos) return std::nullopt;
    pos = next + 1;
  }
  auto end = text.find('\n', pos);
  return text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
}

bool valid_yaml_key(std::string_view key) {
  for (char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
          c == '-'))
      return false;
  return true;
}

}  // namespace

std::optional<LanguageKind> LanguageKind::from_path(const std::filesystem::path& path) {
  auto ext = path.extension().string();
  // An extension of "" or "." has nothing after the dot, so the substr below always leaves at
  // least one character.
  if (ext.size() < 2 || !unicode::is_valid_utf8(ext)) return std::nullopt;
  auto lowered = core::ascii_lower(std::string_view(ext).substr(1));
  for (auto kind : {Java, Python, TsJs, Go, Yaml})
    if (LanguageKind(kind).has_extension(lowered)) return LanguageKind(kind);
  return std::nullopt;
}

std::string_view LanguageKind::display_name() const {
  switch (kind_) {
    case Java: return "Java";
    case Python: return "Python";
    case TsJs: return "TS/JS";
    case Go: return "Go";
    case Yaml: return "YAML";
  }
  return "";
}

bool LanguageKind::has_extension(std::string_view e) const {
  switch (kind_) {
    case Java: return e == "java";
    case Python: return e == "py" || e == "pyi";
    case TsJs: return e == "ts" || e == "tsx" || e == "js" || e == "jsx" || e == "mjs" || e == "cjs";
    case Go: return e == "go";
    case Yaml: return e == "yml" || e == "yaml";
  }
  return false;
}

Result<FileSnapshot> read_file_snapshot(const std::filesystem::path& root, const std::string& file_path) {
  std::error_code ec;
  // Links and ".." are resolved before the containment check, and a missing file fails here. An
  // absolute file_path replaces root in the join, so it is `under` that turns down one lying
  // elsewhere.
  auto canonical = std::filesystem::canonical(root / file_path, ec);
  if (ec) return Err("Failed to open file: " + core::os_error_text(ec));
  if (!under(canonical, root)) return Err("Invalid file path");
  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0) return Err("Failed to stat file: " + core::os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return Err("Path is not a file");
  // Checked before the read so that an oversized file is not loaded; exactly kMaxFileBytes still
  // passes.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) return Err("File is too large for code intelligence");
  auto bytes = core::read_file_bytes(canonical);
  if (!bytes) return Err("Failed to read file: " + bytes.error());
  if (!unicode::is_valid_utf8(*bytes)) return Err("Failed to read file: stream did not contain valid UTF-8");
  return FileSnapshot{.path = std::move(canonical), .text = std::move(*bytes)};
}

// Applies the same type, size and encoding limits as read_file_snapshot, but gives nullopt without
// a reason, so a caller going through many files can pass over one. The path is kept as given, not
// canonicalised.
std::optional<FileSnapshot> load_file_snapshot(const std::filesystem::path& root, const std::filesystem::path& path) {
  if (!under(path, root)) return std::nullopt;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) return std::nullopt;
  auto bytes = core::read_file_bytes(path);
  if (!bytes || !unicode::is_valid_utf8(*bytes)) return std::nullopt;
  return FileSnapshot{.path = path, .text = std::move(*bytes)};
}

// Widens from the cursor to both ends of the identifier. In "foo.bar(x)", character 4 gives "bar",
// call-like because "(" follows; character 3 is the dot, so the step back gives "foo", not
// call-like.
std::optional<CursorSymbol> symbol_at_cursor(std::string_view text, std::uint32_t line, std::uint32_t character) {
  auto line_text = nth_line(text, line);
  if (!line_text || line_text->empty()) return std::nullopt;
  auto offsets = scalar_offsets(*line_text);
  if (offsets.empty()) return std::nullopt;
  auto scalar_at = [&](std::size_t i) -> char32_t {
    auto c = static_cast<unsigned char>((*line_text)[offsets[i]]);
    return c < 0x80 ? c : 0x80;  // identifier characters are ASCII
  };
  // A column past the end falls on the last character; the empty check above keeps size() - 1 from
  // wrapping.
  std::size_t cursor = std::min<std::size_t>(character, offsets.size() - 1);
  // Editors put the cursor behind a word just typed, so the character to the left gets one try.
  if (!is_ident(scalar_at(cursor))) {
    if (cursor == 0 || !is_ident(scalar_at(cursor - 1))) return std::nullopt;
    --cursor;
  }
  std::size_t begin = cursor, end = cursor + 1;
  while (begin > 0 && is_ident(scalar_at(begin - 1))) --begin;
  while (end < offsets.size() && is_ident(scalar_at(end))) ++end;
  std::size_t byte_begin = offsets[begin];
  // `end` counts characters and may be one past the last, where there is no offset to look up.
  std::size_t byte_end = end < offsets.size() ? offsets[end] : line_text->size();
  CursorSymbol out{.symbol = std::string(line_text->substr(byte_begin, byte_end - byte_begin))};
  auto after = unicode::trim_start(line_text->substr(byte_end));
  auto before = unicode::trim_end(line_text->substr(0, byte_begin));
  // Spaces between the name and "(" or "." are ignored. A preceding dot is enough, so the `b` of
  // "a.b" counts as well.
  out.looks_like_call = after.starts_with('(') || (!before.empty() && before.ends_with('.'));
  return out;
}

std::vector<YamlPropertyEntry> yaml_property_entries(std::string_view text) {
  std::vector<YamlPropertyEntry> out;
  std::vector<std::pair<std::size_t, std::string>> parents;
  std::uint32_t number = 0;
  // `<=` with the jump to size() + 1 below lets a last line without '\n' be read once and then
  // ends the loop. `number` advances in the loop header, so skipped lines still count.
  for (std::size_t pos = 0; pos <= text.size(); ++number) {
    auto next = text.find('\n', pos);
    std::string_view line = text.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
    pos = next == std::string_view::npos ? text.size() + 1 : next + 1;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (unicode::trim(line).empty()) continue;
    std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string_view::npos) continue;
    auto content = line.substr(indent);
    if (content.starts_with('#')) continue;
    if (content.starts_with("- ")) {
      if (content.size() < 3 || content.substr(2).starts_with('#')) continue;
      content.remove_prefix(2);
      // A list item's key sits two columns further in, so "- name: x" is treated as `name` at
      // indent 2 and lines up with the item's following keys.
      indent += 2;
    }
    auto colon = content.find(':');
    if (colon == std::string_view::npos) continue;
    auto before_colon = content.substr(0, colon);
    auto raw_key = unicode::trim(before_colon);
    if (raw_key.empty()) continue;
    // Both views point into the same buffer, so their distance is the width of what trim removed
    // in front of the key.
    std::size_t key_offset = static_cast<std::size_t>(raw_key.data() - before_colon.data());
    std::string_view key = raw_key;
    bool quoted = false;
    if (key.size() >= 2 && ((key.front() == '"' && key.back() == '"') || (key.front() == '\'' && key.back() == '\''))) {
      key = key.substr(1, key.size() - 2);
      quoted = true;
      if (key.empty()) continue;
    }
    if (!valid_yaml_key(key)) continue;
    while (!parents.empty() && parents.back().first >= indent) parents.pop_back();
    std::string full = parents.empty() ? std::string(key) : parents.back().second + "." + std::string(key);
    std::size_t start = indent + key_offset + (quoted ? 1 : 0);
    out.push_back({.key = full, .line = number, .start_column = start, .end_column = start + key.size()});
    auto value = unicode::trim(content.substr(colon + 1));
    // Only a key without an inline value can be a parent; a trailing comment or a bare block
    // marker counts as no value.
    if (value.empty() || value.starts_with('#') || value == "|" || value == ">") parents.emplace_back(indent, full);
  }
  return out;
}

std::optional<std::string> yaml_key_at_cursor(std::string_view text, std::uint32_t line, std::uint32_t character) {
  auto entries = yaml_property_entries(text);
  // The end column is included, so a cursor just behind the key still finds it. On the value or in
  // a comment there is no match.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (it->line == line && it->start_column <= character && character <= it->end_column) return it->key;
  return std::nullopt;
}

std::optional<CursorSymbol> symbol_at_cursor_for_language(std::string_view text, std::uint32_t line,
                                                          std::uint32_t character, LanguageKind language) {
  // YAML needs the full dotted path rather than the single word, and its symbol keeps
  // looks_like_call false.
  if (language == LanguageKind::Yaml) {
    auto key = yaml_key_at_cursor(text, line, character);
    if (!key) return std::nullopt;
    return CursorSymbol{.symbol = std::move(*key)};
  }
  return symbol_at_cursor(text, line, character);
}

}  // namespace tolvex::assistant_resources::code_intel
