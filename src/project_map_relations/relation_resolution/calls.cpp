/*
 * Guesses from text alone which file a call leads to. A line of code yields call-shaped names, and
 * a name is resolved either through a general symbol index or, for Java, through a context built
 * beforehand from the calling file's imports, own type and fields. Neither resolver returns the
 * calling file itself. A separate pass collects the functions that carry the native command
 * attribute.
 */
#include "project_map_relations/relation_resolution/calls.h"

#include <algorithm>

#include "core/strings.h"
#include "core/unicode.h"
#include "project_map_api_contracts/text_helpers.h"

namespace tolvex::project_map_relations::relation_resolution {

namespace {

using project_map_api_contracts::replace_all;

// The views point into content, which has to outlive them. "a\nb\n" gives two lines: the final
// newline adds no empty third one.
std::vector<std::string_view> lines_of(std::string_view content) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < content.size()) {
    auto end = content.find('\n', start);
    out.push_back(content.substr(start, end == std::string_view::npos ? content.npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

bool is_java_modifier(std::string_view word) {
  for (std::string_view m : {"final", "public", "static", "private", "volatile", "protected", "transient"})
    if (word == m) return true;
  return false;
}

}  // namespace

std::vector<std::string> call_candidates_for_line(std::string_view line) {
  std::string_view code = line.substr(0, line.find("//"));
  code = code.substr(0, code.find('#'));
  std::vector<std::string> out;
  auto run_char = [](char c) { return is_identifier_char(c) || c == '-' || c == '.' || c == ':' || c == '>'; };
  // Works backwards from each "(": in "x = store.load_all(make(y))" the first gives
  // "store.load_all", and the second gives "make", which the shape test below drops.
  for (std::size_t paren = code.find('('); paren != std::string_view::npos; paren = code.find('(', paren + 1)) {
    std::string_view before = unicode::trim_end(code.substr(0, paren));
    std::size_t start = before.size();
    while (start > 0 && run_char(before[start - 1])) --start;
    std::string_view run = before.substr(start);
    // Operators can stick to the run: "=>load_all(" is read as ">load_all", since "=" ends it, and
    // loses the ">" here.
    constexpr std::string_view kEdge = "-.:>";
    while (!run.empty() && kEdge.find(run.front()) != std::string_view::npos) run.remove_prefix(1);
    while (!run.empty() && kEdge.find(run.back()) != std::string_view::npos) run.remove_suffix(1);
    if (run.size() < 3 || is_call_keyword(run)) continue;
    // A bare name needs a capital first letter or an underscore: "Parser(" is kept, "parse(" and
    // "parseAll(" are dropped.
    bool shaped = run.find('.') != std::string_view::npos || run.find("::") != std::string_view::npos ||
                  run.find("->") != std::string_view::npos || run.find('_') != std::string_view::npos ||
                  (run.front() >= 'A' && run.front() <= 'Z');
    if (shaped) out.emplace_back(run);
  }
  // unique removes only neighbouring repeats, so the sort is needed; the result is therefore in
  // byte order and not in call order.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<std::string> resolve_call_target(std::string_view candidate, std::string_view calling_file_id,
                                               const SymbolIndex& index) {
  std::string text = replace_all(replace_all(candidate, "->", "."), "::", ".");
  // The keys in order: the whole text, each piece between dots longer than
  // two characters, then the part before the first "_". One buffer serves
  // them all; a key repeated is simply looked up again.
  std::string key;
  // Index keys have to consist of identifier characters with ASCII letters in lower case to be
  // found. "api::Store" is tried as "apistore", then "api", then "store".
  auto found = [&](std::string_view part) -> const std::string* {
    key.clear();
    for (char c : part)
      if (is_identifier_char(c)) key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (key.empty()) return nullptr;
    auto it = index.find(key);
    // A hit in the calling file counts as a miss, so the search goes on with the next key.
    return it != index.end() && it->second != calling_file_id ? &it->second : nullptr;
  };
  if (auto id = found(text)) return *id;
  std::string_view rest = text;
  while (true) {
    auto dot = rest.find('.');
    std::string_view piece = rest.substr(0, dot);
    if (piece.size() > 2)
      if (auto id = found(piece)) return *id;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  // "git_status" falls back to "git"; "db_open" does not, as its underscore stands at index 2.
  if (auto underscore = text.find('_'); underscore != std::string::npos && underscore >= 3)
    if (auto id = found(std::string_view(text).substr(0, underscore))) return *id;
  return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> java_field_binding_from_line(std::string_view raw) {
  std::string_view line = unicode::trim(raw);
  if (line.empty() || line == "*" || line.starts_with("//") || line.starts_with("*") ||
      line.find('(') != std::string_view::npos || !line.ends_with(";"))
    return std::nullopt;
  // The initialiser is cut off first, so "private OrderStore store = fallback;" leaves "store" as
  // the last word and "OrderStore" as the one before it.
  std::string_view head = line.substr(0, line.find('='));
  while (!head.empty() && (head.back() == ';' || unicode::is_white_space(static_cast<unsigned char>(head.back()))))
    head.remove_suffix(1);
  std::vector<std::string_view> words;
  for (auto word : unicode::split_white_space(head))
    if (!word.starts_with("@") && !is_java_modifier(word)) words.push_back(word);
  if (words.size() < 2) return std::nullopt;
  std::string_view name = words.back();
  std::string_view type = words[words.size() - 2];
  type = type.substr(0, type.find('<'));
  while (!type.empty() && (type.front() == '[' || type.front() == ']')) type.remove_prefix(1);
  while (!type.empty() && (type.back() == '[' || type.back() == ']')) type.remove_suffix(1);
  if (name.empty() || type.empty() || (name.front() >= 'A' && name.front() <= 'Z')) return std::nullopt;
  return std::pair(std::string(name), std::string(type));
}

JavaCallContext build_java_call_resolution_context(const project_map_api_contracts::ScannedFile& file,
                                                   std::string_view content, const JavaTypeIndex& java_types,
                                                   const std::vector<RelationshipSymbol>& symbols) {
  JavaCallContext context;
  // Method names are lower-cased here and again at lookup; changing one side alone would break the
  // match.
  for (const auto& symbol : symbols)
    if (symbol.kind == "function") context.methods[symbol.file_id].insert(core::ascii_lower(symbol.name));
  auto lines = lines_of(content);
  for (auto line : lines) {
    auto name = java_import_specifier(line);
    if (!name) continue;
    auto it = java_types.find(*name);
    if (it == java_types.end()) continue;
    // An import of "a.b.Order" is stored as "Order" and in full, so a field may use either
    // spelling.
    context.types[name->substr(name->rfind('.') == std::string::npos ? 0 : name->rfind('.') + 1)] = it->second;
    context.types[*name] = it->second;
  }
  // Set after the imports, so the file's own type wins over an imported one with the same short
  // name.
  if (auto own = java_declared_type(content)) context.types[*own] = file.id;
  // Needs a second pass, because the types known from the imports and the file itself must be
  // complete before a field is looked up. Pairs whose type is found in neither map are dropped.
  for (auto line : lines) {
    auto binding = java_field_binding_from_line(line);
    if (!binding) continue;
    auto type = context.types.find(binding->second);
    if (type != context.types.end()) {
      context.receivers[binding->first] = type->second;
    } else if (auto indexed = java_types.find(binding->second); indexed != java_types.end()) {
      context.receivers[binding->first] = indexed->second;
    }
  }
  return context;
}

std::optional<std::string> resolve_java_call_target(std::string_view candidate, std::string_view calling_file_id,
                                                    const JavaCallContext& context) {
  std::string text = replace_all(replace_all(candidate, "::", "."), "->", ".");
  std::vector<std::string> pieces;
  std::string_view rest = text;
  while (true) {
    auto dot = rest.find('.');
    if (auto piece = rest.substr(0, dot); !piece.empty()) pieces.emplace_back(piece);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (pieces.size() < 2) return std::nullopt;
  std::string method(unicode::trim(pieces.back()));
  if (method.size() <= 2 || is_call_keyword(method)) return std::nullopt;
  // "this.store.save" has "store" as its receiver; in "this.save" it stays "this".
  const std::string& receiver = pieces[0] == "this" && pieces.size() > 2 ? pieces[1] : pieces[0];
  std::optional<std::string> file;
  // A field name is tried before a type name, the latter serving static calls such as
  // "Orders.find".
  if (auto it = context.receivers.find(receiver); it != context.receivers.end()) file = it->second;
  else if (auto type = context.types.find(receiver); type != context.types.end()) file = type->second;
  if (!file || *file == calling_file_id) return std::nullopt;
  auto methods = context.methods.find(*file);
  // The call counts only if the target file is known to contain a function of that name, ignoring
  // ASCII case.
  if (methods == context.methods.end() || !methods->second.contains(core::ascii_lower(method))) return std::nullopt;
  return file;
}

std::vector<std::string> command_handler_names(std::string_view content) {
  std::vector<std::string> out;
  bool pending = false;
  for (auto raw : lines_of(content)) {
    std::string_view line = unicode::trim(raw);
    if (line.starts_with(kNativeCommandAttribute)) {
      pending = true;
      continue;
    }
    if (!pending) continue;
    if (auto name = rust_fn_name(line)) {
      out.push_back(std::move(*name));
      pending = false;
    } else {
      // Blank lines and further attributes may stand between the command attribute and its
      // function; another line, such as a comment, ends the wait.
      pending = line.empty() || line.starts_with("#[");
    }
  }
  return out;
}

}  // namespace tolvex::project_map_relations::relation_resolution
