/*
 * Turns a source text into the symbols it declares, one line at a time.
 * relationship_symbols_for_file splits and trims the lines, skips blanks and lines that open like
 * comments, and hands the rest to declared_symbol_name_for_line, which tries type keywords first
 * and then the function rule of the file's language. A line yields at most one symbol. The helpers
 * work on views of the caller's text and copy a name only when they return it.
 */
#include "project_map_relations/relation_resolution/symbols.h"

#include <array>
#include <set>

#include "core/unicode.h"
#include "project_map_relations/scan.h"

namespace tolvex::project_map_relations::relation_resolution {

namespace {

std::string_view leading_ident(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && is_identifier_char(text[n])) ++n;
  return text.substr(0, n);
}

std::optional<std::string> name_of(std::string_view run) {
  if (run.empty()) return std::nullopt;
  return std::string(run);
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A bound name counts only when its line also holds an arrow, the word function or an opening
// paren: const load = async () => gives load, const limit = 5 gives nothing.
std::optional<std::string> script_function(std::string_view line) {
  if (auto name = symbol_name_after_keyword(line, "function ")) return name;
  for (std::string_view keyword : {"const ", "let ", "var "}) {
    auto name = symbol_name_after_keyword(line, keyword);
    if (name && (contains(line, "=>") || contains(line, "function") || contains(line, "("))) return name;
  }
  return std::nullopt;
}

// Expects a trimmed line, since func must open it. A receiver is skipped up to the first closing
// paren: func (s *Store) Get(id string) leaves Get(id string) and gives Get.
std::optional<std::string> go_function(std::string_view line) {
  if (!line.starts_with("func ")) return std::nullopt;
  std::string_view rest = line.substr(5);
  std::string_view stripped = unicode::trim_start(rest);
  if (stripped.starts_with("(") && contains(rest, ")")) rest = unicode::trim_start(rest.substr(rest.find(')') + 1));
  return name_of(leading_ident(rest));
}

// A name before a paren is not enough; the line's ending must fit too. int add(int a, int b) {
// gives add, while a signature broken after int a, gives nothing.
std::optional<std::string> c_family_function(std::string_view line) {
  auto name = declaration_name_before_paren(line);
  if (!name) return std::nullopt;
  if (line.ends_with(";") || line.ends_with("{") || contains(line, " throws ")) return name;
  return std::nullopt;
}

// A language without a rule here gives nullopt, so its files can contribute types but no
// functions.
std::optional<std::string> function_name(std::string_view language, std::string_view line) {
  if (language == "rust") return rust_fn_name(line);
  if (language == "python") return symbol_name_after_keyword(line, "def ");
  if (language == "go") return go_function(line);
  if (language == "typescript" || language == "javascript" || language == "vue" || language == "svelte")
    return script_function(line);
  for (std::string_view c : {"c", "cpp", "csharp", "java", "kotlin", "swift", "php", "ruby"})
    if (language == c) return c_family_function(line);
  return std::nullopt;
}

}  // namespace

bool is_call_keyword(std::string_view word) {
  // The size must equal the number of words: spare slots would be empty views and would match an
  // empty word.
  static constexpr std::array<std::string_view, 24> kWords = {
      "if",     "fn",     "for",    "new",    "def",    "func",   "enum",     "loop",
      "while",  "catch",  "throw",  "await",  "async",  "class",  "match",    "switch",
      "return", "sizeof", "typeof", "struct", "record", "select", "function", "interface"};
  for (auto w : kWords)
    if (word == w) return true;
  return false;
}

// Only the first occurrence of the keyword is tried. With class { no identifier follows, so the
// result is nullopt.
std::optional<std::string> symbol_name_after_keyword(std::string_view line, std::string_view keyword) {
  auto at = line.find(keyword);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = unicode::trim_start(line.substr(at + keyword.size()));
  return name_of(leading_ident(rest));
}

// Walks back from the first paren over identifier characters: public void save(Item i) { gives
// save. The keyword test keeps if (ready) { from declaring a function named if.
std::optional<std::string> declaration_name_before_paren(std::string_view line) {
  auto paren = line.find('(');
  if (paren == std::string_view::npos) return std::nullopt;
  std::string_view before = unicode::trim_end(line.substr(0, paren));
  std::size_t start = before.size();
  while (start > 0 && is_identifier_char(before[start - 1])) --start;
  std::string_view word = before.substr(start);
  if (word.empty() || is_call_keyword(word)) return std::nullopt;
  return std::string(word);
}

std::optional<std::string> rust_fn_name(std::string_view line) {
  std::string_view rest = unicode::trim(line);
  // Each prefix is removed at most once, in this order, so pub(crate) async fn load() comes down
  // to fn load(). Another word left before fn, such as unsafe, means no name.
  for (std::string_view prefix : {"pub(crate) ", "pub(super) ", "pub ", "async "})
    if (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
  if (!rest.starts_with("fn ")) return std::nullopt;
  return name_of(leading_ident(rest.substr(3)));
}

std::optional<std::pair<std::string, std::string>> declared_symbol_name_for_line(std::string_view language,
                                                                                 std::string_view line) {
  // List order, not position in the line, picks the keyword. For enum class Mode { class is tried
  // first and gives Mode; with enum first the name would be class.
  for (std::string_view keyword : {"class ", "interface ", "enum ", "record ", "struct ", "trait "})
    if (auto name = symbol_name_after_keyword(line, keyword)) return std::pair(std::move(*name), std::string("type"));
  if (auto name = function_name(language, line)) return std::pair(std::move(*name), std::string("function"));
  return std::nullopt;
}

std::vector<RelationshipSymbol> relationship_symbols_for_file(const project_map_api_contracts::ScannedFile& file,
                                                              std::string_view content) {
  std::vector<RelationshipSymbol> out;
  std::set<std::string> seen;
  std::uint64_t number = 0;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    std::string_view raw = content.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? content.size() : end + 1;
    // Counted before the skips below, so blank and comment lines still advance the line number.
    ++number;
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    std::string_view line = unicode::trim(raw);
    if (line.empty() || line.starts_with("//") || line.starts_with("/*") || line.starts_with("#") ||
        line.starts_with("*"))
      continue;
    auto declared = declared_symbol_name_for_line(file.language, line);
    if (!declared) continue;
    // The line is not part of the key, so overloads share one symbol and its id stays the same
    // when the declaration moves within the file.
    std::string key = file.id + ":" + declared->first + ":" + declared->second;
    if (!seen.insert(key).second) continue;
    out.push_back({.id = "sym-" + stable_hash(key),
                   .file_id = file.id,
                   .name = std::move(declared->first),
                   .kind = std::move(declared->second),
                   .language = file.language,
                   .line = number});
  }
  return out;
}

}  // namespace tolvex::project_map_relations::relation_resolution

namespace tolvex::types {

using tolvex::project_map_relations::RelationshipSymbol;

const RecordSchema& RecordTraits<RelationshipSymbol>::schema() {
  using P = RelationshipSymbol;
  // Built once, on the first call.
  static const RecordSchema schema = make_record_schema<P>(
      "RelationshipSymbol",
      {field<&P::id>("id", Presence::Required), field<&P::file_id>("fileId", Presence::Required),
       field<&P::name>("name", Presence::Required), field<&P::kind>("kind", Presence::Required),
       field<&P::language>("language", Presence::Required), field<&P::line>("line", Presence::Required)});
  return schema;
}

}  // namespace tolvex::types
