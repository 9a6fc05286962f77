// Candidate files, the definition and reference patterns, the configuration
// binding between YAML keys and Java, and the relevance order.

#include <algorithm>
#include <cctype>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "assistant_resources/code_intel/code_intel.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "ignore_walk/walker.h"
#include "regex/regex.h"

namespace tolvex::assistant_resources::code_intel {

namespace {

// Where a pattern has the symbol at a word's edge: identifier characters
// include "$", so "\b" would miss "$scope" and match inside "foo$bar".
constexpr std::string_view kBefore = "(?<![A-Za-z0-9_$])";
constexpr std::string_view kAfter = "(?![A-Za-z0-9_$])";

// Puts a backslash before each ASCII character that is neither a letter, a digit nor an
// underscore, so "server.port" becomes "server\.port" and its dot matches only a dot. Bytes from
// 0x80 up pass unchanged, because a backslash inside a UTF-8 sequence would break it.
std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && static_cast<unsigned char>(c) < 0x80)
      out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Fills a pattern template: the first "{}" takes the escaped symbol, then each "{B}" and "{A}"
// takes the edge assertions. The template must contain "{}", since replace throws
// std::out_of_range when find returns npos.
std::string with_symbol(std::string_view pattern, std::string_view symbol) {
  std::string out(pattern);
  auto at = out.find("{}");
  out.replace(at, 2, escape(symbol));
  // Expanding the markers after the symbol is in place is harmless to the symbol: escape has put a
  // backslash before its braces, so a literal "{B}" in it no longer reads as a marker.
  for (auto [from, to] : {std::pair{std::string_view("{B}"), kBefore}, std::pair{std::string_view("{A}"), kAfter}})
    for (auto p = out.find(from); p != std::string::npos; p = out.find(from)) out.replace(p, from.size(), to);
  return out;
}

// Turns a failed compilation into nullopt, so callers drop that one pattern and carry on with the
// others.
std::optional<regex::CompiledRegex> compile(const std::string& pattern) {
  auto re = regex::CompiledRegex::compile(pattern);
  if (!re) return std::nullopt;
  return std::move(*re);
}

// Keeps the order of the templates, which later decides the order of results. A template that
// fails to compile is left out, so the result can be shorter than the input or empty.
std::vector<regex::CompiledRegex> compile_all(std::initializer_list<std::string_view> patterns, std::string_view symbol) {
  std::vector<regex::CompiledRegex> out;
  for (auto pattern : patterns)
    if (auto re = compile(with_symbol(pattern, symbol))) out.push_back(std::move(*re));
  return out;
}

// Every non-overlapping match's group `group`, in text order.
template <class F>
void for_each_match(const regex::CompiledRegex& re, std::string_view text, std::size_t from, std::size_t group, F&& fn) {
  // The bound is inclusive so that a pattern able to match the empty string can still match at the
  // very end of the text.
  while (from <= text.size()) {
    auto m = re.find_groups(text, from);
    if (!m) return;
    auto whole = *(*m)[0];
    // An optional group that took no part in the match has no span, so the callback is not run for
    // it.
    if (group < m->size() && (*m)[group]) fn(*(*m)[group], *m);
    // The search resumes after the whole match, not after the reported group. An empty match would
    // be found again at the same offset forever, hence the extra step of one byte.
    from = whole.second > whole.first ? whole.second : whole.second + 1;
    // An empty match must step over a whole scalar.
    while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
  }
}

// Line and character of byte offsets that only move forward.
class LineCursor {
 public:
  // Keeps only a view, so the text must outlive the cursor.
  explicit LineCursor(std::string_view text) : text_(text) {}
  std::pair<std::uint32_t, std::uint32_t> at(std::size_t offset) {
    // A smaller offset than the last one is still answered correctly, at the price of counting
    // again from the start of the text.
    if (offset < pos_) reset();
    // Stops before the offset itself, so a newline standing exactly there still belongs to the
    // line it ends.
    for (; pos_ < offset; ++pos_) {
      if (text_[pos_] == '\n') {
        ++line_;
        line_start_ = pos_ + 1;
      }
    }
    std::uint32_t character = static_cast<std::uint32_t>(unicode::scalar_count(text_.substr(line_start_, offset - line_start_)));
    return {line_, character};
  }

 private:
  void reset() { pos_ = line_start_ = 0, line_ = 0; }
  std::string_view text_;
  std::size_t pos_ = 0, line_start_ = 0;
  std::uint32_t line_ = 0;
};

std::string slashed(std::string text) {
  std::ranges::replace(text, '\\', '/');
  return text;
}

// Builds a location from a byte offset and a length that must already be in scalars, since it is
// added to a scalar column. The end lies on the start's line, so the span must not contain a
// newline.
std::optional<CodeIntelLocation> location_at(const std::filesystem::path& root, const FileSnapshot& file,
                                             LineCursor& cursor, std::size_t offset, std::size_t length) {
  // The comparison is purely lexical and touches no disk. An empty result or a leading ".." means
  // the file does not lie under the root, and then there is no location at all.
  auto relative = file.path.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  auto [line, character] = cursor.at(offset);
  std::string absolute = slashed(file.path.string());
  // The URI needs three slashes before the path: "/a/B.java" brings one of its own, while
  // "C:/a/B.java" has none and takes the longer prefix.
  return CodeIntelLocation{
      .uri = (absolute.starts_with('/') ? "file://" : "file:///") + absolute,
      .path = slashed(relative.generic_string()),
      .range = {.start = {line, character}, .end = {line, character + static_cast<std::uint32_t>(length)}}};
}

using LineFilter = bool (*)(std::string_view text, std::size_t symbol_offset);

bool always_keep_line(std::string_view, std::size_t) { return true; }

// Tells a Java declaration from a call by the last word before the symbol on its line. In "private
// int size(" that word is "int" and the match stays; in "return size(" it is "return" and the
// match goes.
bool is_java_method_declaration_line(std::string_view text, std::size_t offset) {
  auto line_start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  line_start = line_start == std::string_view::npos || offset == 0 ? 0 : line_start + 1;
  if (offset > 0 && text[offset - 1] == '\n') line_start = offset;
  auto before = unicode::trim_end(text.substr(line_start, offset - line_start));
  // Nothing before the symbol means there is no return type or modifier to judge by, and a
  // trailing dot means a call on some object, as in "list.size(".
  if (before.empty() || before.ends_with('.')) return false;
  auto space = before.find_last_of(" \t\r\n\v\f");
  auto word = space == std::string_view::npos ? before : before.substr(space + 1);
  // Strips generic punctuation from the word's ends before the keyword test: for "Map<String,
  // Integer> get(" the last word is "Integer>", which becomes "Integer".
  auto trim_chars = std::string_view(",<>?");
  while (!word.empty() && trim_chars.find(word.front()) != std::string_view::npos) word.remove_prefix(1);
  while (!word.empty() && trim_chars.find(word.back()) != std::string_view::npos) word.remove_suffix(1);
  // Words that can stand directly before a call or constructor use but not before a declared name.
  // With "new" here, "new Widget(" is rejected while the constructor "public Widget(" is kept.
  static const std::set<std::string_view> keywords{"if",    "for",   "new",    "case",   "while", "catch",
                                                   "throw", "switch", "return", "import", "package"};
  return !keywords.contains(word);
}

// Each file is read once; the matches of each pattern are concatenated in
// pattern order (the TS/JS callable set is three patterns).
std::vector<CodeIntelLocation> run_patterns(const std::filesystem::path& root,
                                            const std::vector<std::filesystem::path>& files,
                                            const std::vector<regex::CompiledRegex>& patterns,
                                            std::size_t symbol_length, LineFilter filter) {
  // One bucket per pattern lets the loop go file by file and still return pattern by pattern:
  // files a and b with patterns 0 and 1 come out as a0, b0, a1, b1.
  std::vector<std::vector<CodeIntelLocation>> buckets(patterns.size());
  if (patterns.empty()) return {};
  for (const auto& path : files) {
    auto file = load_file_snapshot(root, path);
    // A file that gives no snapshot is skipped, and the search goes on with the rest.
    if (!file) continue;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      // Each pattern starts again at the top of the text, so each gets its own cursor.
      LineCursor cursor(file->text);
      // Group 1 of each pattern must be exactly the symbol, because the reported range starts
      // there and takes its length from symbol_length.
      for_each_match(patterns[i], file->text, 0, 1, [&](regex::Span group, const auto&) {
        if (!filter(file->text, group.first)) return;
        if (auto loc = location_at(root, *file, cursor, group.first, symbol_length)) buckets[i].push_back(std::move(*loc));
      });
    }
  }
  std::vector<CodeIntelLocation> out;
  for (auto& bucket : buckets) out.insert(out.end(), std::make_move_iterator(bucket.begin()), std::make_move_iterator(bucket.end()));
  return out;
}

}  // namespace

// Compares one directory name exactly and with case, so "build" is left out at any depth of the
// tree but "Build" is not.
bool should_skip_dir(std::string_view name) {
  static const std::set<std::string_view> names{"out",    ".git",    "dist",        "venv",        ".pnpm",
                                                "build",  ".venv",   "target",      "vendor",      ".gradle",
                                                "__pycache__", ".mypy_cache", "node_modules", ".pytest_cache"};
  return names.contains(name);
}

std::vector<std::filesystem::path> collect_language_files(const std::filesystem::path& root, LanguageKind language) {
  // A YAML key is looked up in the Java code that binds it, so a YAML request collects Java files
  // instead.
  LanguageKind wanted = language == LanguageKind::Yaml ? LanguageKind::Java : language;
  std::vector<std::filesystem::path> out;
  ignore_walk::WalkOptions options{.root = root, .hidden = true, .follow_links = false};
  options.sources.require_git = true;
  // Only directories are tested against the skip list; a plain file that happens to be called
  // "build" passes.
  options.keep = [](const ignore_walk::WalkEntry& entry) {
    return entry.kind != ignore_walk::EntryKind::Directory || !should_skip_dir(unicode::to_valid_utf8(entry.name));
  };
  ignore_walk::walk(options, [&](const ignore_walk::WalkEntry& entry) {
    if (entry.kind != ignore_walk::EntryKind::File) return ignore_walk::WalkStep::Continue;
    // The extension is what follows the last dot, in lower case, so "Main.JAVA" counts as "java".
    // A name without a dot has no extension and is ignored.
    auto dot = entry.name.rfind('.');
    if (dot != std::string_view::npos && wanted.has_extension(core::ascii_lower(entry.name.substr(dot + 1))))
      out.emplace_back(entry.full);
    return ignore_walk::WalkStep::Continue;
  });
  return out;
}

std::vector<CodeIntelLocation> find_callable_definitions(const std::filesystem::path& root, LanguageKind language,
                                                         std::string_view symbol,
                                                         const std::vector<std::filesystem::path>& files) {
  auto length = unicode::scalar_count(symbol);
  switch (language.kind()) {
    case LanguageKind::Java:
      // The pattern matches any use of the name followed by a parenthesis, calls included, so Java
      // depends on the line filter to keep only declarations.
      return run_patterns(root, files, compile_all({R"re({B}({})\s*\()re"}, symbol), length,
                          &is_java_method_declaration_line);
    case LanguageKind::Python:
      return run_patterns(root, files, compile_all({R"re((?m)^[ \t]*(?:async[ \t]+)?def[ \t]+({}){A})re"}, symbol), length,
                          &always_keep_line);
    case LanguageKind::TsJs:
      // The patterns cover function declarations, variables that hold a function, and methods with
      // a body. "const load = async (id) =>" is found by the second, "async load(id):
      // Promise<void> {" by the third, whose opening brace sets it apart from a plain call.
      return run_patterns(
          root, files,
          compile_all({R"re((?m)^[ \t]*(?:export[ \t]+(?:default[ \t]+)?)?(?:async[ \t]+)?function(?:\s*\*)?[ \t]+({}){A})re",
                       R"re((?m)^[ \t]*(?:export[ \t]+)?(?:const|let|var)[ \t]+({})[ \t]*=[ \t]*(?:async[ \t]+)?(?:function\b|\())re",
                       R"re((?m)^[ \t]*(?:public|private|protected|static|readonly|async|get|set)?[ \t]*({})[ \t]*\([^;\n]*\)[ \t]*(?::[^{=\n]+)?\{)re"},
                      symbol),
          length, &always_keep_line);
    case LanguageKind::Go:
      // The optional parenthesised part is the receiver, so both "func Run(" and "func (s *Server)
      // Run(" are found.
      return run_patterns(root, files, compile_all({R"re((?m)^[ \t]*func[ \t]+(?:\([^)]*\)[ \t]*)?({}){A})re"}, symbol),
                          length, &always_keep_line);
    case LanguageKind::Yaml: return {};
  }
  return {};
}

std::vector<CodeIntelLocation> find_class_like_definitions(const std::filesystem::path& root, LanguageKind language,
                                                           std::string_view symbol,
                                                           const std::vector<std::filesystem::path>& files) {
  std::string_view pattern;
  switch (language.kind()) {
    // Unlike the other languages' patterns this one is not tied to the line start, so modifiers
    // such as "public final" may come before the keyword.
    case LanguageKind::Java: pattern = R"re(\b(?:class|interface|enum|record)\s+({}){A})re"; break;
    case LanguageKind::Python: pattern = R"re((?m)^[ \t]*class[ \t]+({}){A})re"; break;
    case LanguageKind::TsJs:
      pattern = R"re((?m)^[ \t]*(?:export[ \t]+(?:default[ \t]+)?)?(?:abstract[ \t]+)?(?:class|interface|type|enum)[ \t]+({}){A})re";
      break;
    case LanguageKind::Go: pattern = R"re((?m)^[ \t]*type[ \t]+({}){A})re"; break;
    case LanguageKind::Yaml: return {};
  }
  return run_patterns(root, files, compile_all({pattern}, symbol), unicode::scalar_count(symbol), &always_keep_line);
}

// The kind of definition that fits the symbol's use is tried first, and the other kind only if the
// first finds nothing, so the two are never mixed. In Java, "Widget(" first looks for a
// constructor and falls back to the class when none is declared.
std::vector<CodeIntelLocation> find_definitions(const std::filesystem::path& root, LanguageKind language,
                                                const CursorSymbol& symbol,
                                                const std::vector<std::filesystem::path>& files) {
  auto first = symbol.looks_like_call ? &find_callable_definitions : &find_class_like_definitions;
  auto second = symbol.looks_like_call ? &find_class_like_definitions : &find_callable_definitions;
  auto found = first(root, language, symbol.symbol, files);
  if (found.empty()) found = second(root, language, symbol.symbol, files);
  return found;
}

// Matches text, not meaning, so the declaration of the symbol can be among the results.
std::vector<CodeIntelLocation> find_references(const std::filesystem::path& root, LanguageKind language,
                                               const CursorSymbol& symbol,
                                               const std::vector<std::filesystem::path>& files) {
  bool call = language != LanguageKind::Python && symbol.looks_like_call;
  // The call form needs no "{A}", since the parenthesis that must follow already ends the name.
  auto pattern = call ? R"re({B}({})\s*\()re" : R"re({B}({}){A})re";
  return run_patterns(root, files, compile_all({pattern}, symbol.symbol), unicode::scalar_count(symbol.symbol),
                      &always_keep_line);
}

// Lists the spellings under which a key segment may appear as a Java field: as written, in lower
// case and in camel case, without repeats. "max-pool-size" gives itself and "maxPoolSize", because
// its lower-case form is the same text.
std::vector<std::string> segment_candidates(std::string_view segment) {
  std::vector<std::string> out{std::string(segment)};
  auto add = [&](std::string text) {
    if (std::ranges::find(out, text) == out.end()) out.push_back(std::move(text));
  };
  add(core::ascii_lower(segment));
  std::string camel;
  bool upper_next = false;
  for (char c : segment) {
    if (c == '-' || c == '_' || c == '.') {
      upper_next = true;
      continue;
    }
    camel.push_back(upper_next ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
    upper_next = false;
  }
  // A segment made only of separators leaves nothing here, and an empty candidate is not added.
  if (!camel.empty()) add(std::move(camel));
  return out;
}

// Finds the Java code that a YAML key feeds. Definitions are the annotation prefix, the class that
// follows it and the matching fields; references are direct uses of the key, then that same prefix
// and class.
YamlJavaMatches find_yaml_to_java(const std::filesystem::path& root, std::string_view key,
                                  const std::vector<std::filesystem::path>& java_files) {
  // The patterns without the key are compiled once and shared by later calls; the two that contain
  // the key have to be built for each call.
  static const auto prefix_form = compile(
      R"re(@ConfigurationProperties\s*\((?s:[^)]*?)prefix\s*=\s*"([A-Za-z0-9_.-]+)"(?s:[^)]*?)\))re");
  static const auto value_form = compile(R"re(@ConfigurationProperties\s*\(\s*"([A-Za-z0-9_.-]+)"\s*\))re");
  static const auto class_form = compile(R"re(\b(class|record)\s+([A-Za-z_][A-Za-z0-9_]*)\b)re");
  // A field needs an access modifier, and "=" or ";" after its name, which keeps methods out.
  static const auto field_form = compile(
      R"re((?m)^[ \t]*(?:private|protected|public)[ \t]+(?:static[ \t]+)?(?:final[ \t]+)?[A-Za-z_][A-Za-z0-9_<>,.?\[\]]*[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]*(?:[=;]))re");
  // Accepts a default after a colon, so "${server.port:8080}" still matches the key "server.port".
  auto injected = compile(with_symbol(R"re(@Value\s*\(\s*["']\$\{({})(?::[^}]*)?\}["']\s*\))re", key));
  auto lookup = compile(
      with_symbol(R"re(\b(?:getProperty|getRequiredProperty|containsProperty)\s*\(\s*["']({})["'])re", key));
  const auto key_length = unicode::scalar_count(key);

  YamlJavaMatches out;
  for (const auto& path : java_files) {
    auto file = load_file_snapshot(root, path);
    if (!file) continue;
    std::string_view text = file->text;
    // The binding classes of this file: definitions take fields, references not.
    std::vector<CodeIntelLocation> bound_with_fields, bound;
    for (const auto* annotation : {&prefix_form, &value_form}) {
      if (!*annotation) continue;
      for_each_match(**annotation, text, 0, 1, [&](regex::Span prefix_span, const auto& groups) {
        auto prefix = text.substr(prefix_span.first, prefix_span.second - prefix_span.first);
        // The prefix must be the whole key or end at a dot in it: "server" covers "server.port"
        // but not "serverless.port".
        if (!(key == prefix || (key.starts_with(prefix) && key.size() > prefix.size() && key[prefix.size()] == '.')))
          return;
        auto add = [&](regex::Span span, bool with_fields_only) {
          LineCursor c(text);
          // The length comes from the matched span, not from the key, since a prefix, class name
          // or field is usually shorter than the full key.
          auto loc = location_at(root, *file, c, span.first, unicode::scalar_count(text.substr(span.first, span.second - span.first)));
          if (!loc) return;
          bound_with_fields.push_back(*loc);
          if (!with_fields_only) bound.push_back(*loc);
        };
        add(prefix_span, false);
        if (!class_form) return;
        // The bound class is taken to be the first class or record after the annotation. The
        // prefix has been added by now, so it is reported even if no class follows.
        auto class_match = class_form->find_groups(text, (*groups[0]).second);
        if (!class_match || !(*class_match)[2]) return;
        add(*(*class_match)[2], false);
        // For the prefix "server" and the key "server.pool.max-size" this leaves "pool.max-size",
        // and only "pool" is looked up as a field. A key equal to the prefix leaves nothing and
        // names no field.
        auto rest = key.substr(prefix.size());
        while (rest.starts_with('.')) rest.remove_prefix(1);
        if (rest.empty() || !field_form) return;
        auto candidates = segment_candidates(rest.substr(0, rest.find('.')));
        for_each_match(*field_form, text, (*(*class_match)[0]).first, 1, [&](regex::Span field, const auto&) {
          auto name = text.substr(field.first, field.second - field.first);
          if (std::ranges::find(candidates, name) != candidates.end()) add(field, true);
        });
      });
    }
    out.definitions.insert(out.definitions.end(), bound_with_fields.begin(), bound_with_fields.end());
    LineCursor cursor(text);
    for (const auto* re : {&injected, &lookup}) {
      if (!*re) continue;
      for_each_match(**re, text, 0, 1, [&](regex::Span span, const auto&) {
        if (auto loc = location_at(root, *file, cursor, span.first, key_length)) out.references.push_back(std::move(*loc));
      });
    }
    out.references.insert(out.references.end(), bound.begin(), bound.end());
  }
  return out;
}

// For callers that already hold the text: the snapshot carries only the path, because location_at
// reads nothing else from it. The offset is in bytes and the length in scalars.
std::optional<CodeIntelLocation> build_location(const std::filesystem::path& root, const std::filesystem::path& file,
                                                std::string_view text, std::size_t byte_offset, std::size_t length) {
  FileSnapshot snapshot{.path = file};
  LineCursor cursor(text);
  return location_at(root, snapshot, cursor, byte_offset, length);
}

// The end of the range is not part of the key, so two matches of different length at one start
// count as the same place.
std::string location_key(const CodeIntelLocation& location) {
  return fmt::format("{}:{}:{}", location.path, location.range.start.line, location.range.start.character);
}

// Keeps the first location for each key and the order of the input, so a sort done earlier
// survives.
std::vector<CodeIntelLocation> dedupe_locations(std::vector<CodeIntelLocation> locations) {
  std::unordered_set<std::string> seen;
  std::vector<CodeIntelLocation> out;
  for (auto& location : locations)
    if (seen.insert(location_key(location)).second) out.push_back(std::move(location));
  return out;
}

// Compares by the requested file, the preferred Java file name, the requested folder, then path
// and position. Each step decides only when the two sides differ. The requested file must be
// relative to the root, as the location paths are.
void sort_locations_by_relevance(std::vector<CodeIntelLocation>& locations, std::string_view requested_file,
                                 LanguageKind language, std::string_view symbol, bool looks_like_call) {
  std::string requested = slashed(std::string(requested_file));
  std::string folder = std::filesystem::path(requested).parent_path().string();
  std::optional<std::string> preferred;
  // A public Java type lives in a file of its own name, so for "Widget" used as a type
  // "Widget.java" moves ahead.
  if (language == LanguageKind::Java && !looks_like_call) preferred = std::string(symbol) + ".java";
  auto file_name = [](const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  };
  std::ranges::stable_sort(locations, [&](const CodeIntelLocation& a, const CodeIntelLocation& b) {
    bool a_same = a.path == requested, b_same = b.path == requested;
    if (a_same != b_same) return a_same;
    if (preferred) {
      bool ap = file_name(a.path) == *preferred, bp = file_name(b.path) == *preferred;
      if (ap != bp) return ap;
    }
    // A file directly in the root has an empty folder, which every path starts with, so this step
    // could not tell any two apart.
    if (!folder.empty()) {
      bool af = a.path.starts_with(folder), bf = b.path.starts_with(folder);
      if (af != bf) return af;
    }
    if (a.path != b.path) return a.path < b.path;
    if (a.range.start.line != b.range.start.line) return a.range.start.line < b.range.start.line;
    return a.range.start.character < b.range.start.character;
  });
}

}  // namespace tolvex::assistant_resources::code_intel
