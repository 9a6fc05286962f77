/*
 * Supplies the string work shared by the contract readers: cutting text into lines and parameters,
 * picking handler names and labels out of a source line or path, and building evidence records.
 * Evidence passes through one chain, in which the excerpt is trimmed and cut, checked for
 * sensitive words and then stored with its position and parser. Absent results are reported as
 * empty optionals rather than errors. Functions returning string_view, alone or in a vector, point
 * into the caller's text, which must outlive them; the rest return copies.
 */
#include "project_map_api_contracts/text_helpers.h"

#include <array>

#include "core/unicode.h"

namespace tolvex::project_map_api_contracts {

// A final newline doesn't produce an extra empty line, but blank lines in between are kept, so
// index + 1 is the line number. "a\r\n\nb" gives "a", "" and "b"; empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::size_t stop = end == std::string_view::npos ? text.size() : end;
    std::string_view line = text.substr(start, stop - start);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// Changes only ASCII letters and keeps the byte length, so UTF-8 text stays intact and the result
// doesn't depend on the locale.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
bool starts_with(std::string_view text, std::string_view part) { return text.starts_with(part); }
bool ends_with(std::string_view text, std::string_view part) { return text.ends_with(part); }

// Trims before cutting so that indentation doesn't use up the limit. Cutting by scalars rather
// than bytes never splits a UTF-8 character.
std::string excerpt_of(std::string_view line) {
  return std::string(unicode::truncate_scalars(unicode::trim(line), kExcerptScalars));
}

namespace {
bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
}  // namespace

// The predicate says what to drop from the ends; characters in the middle are untouched. Letters
// and digits of any script are kept.
std::string_view trim_to_word(std::string_view text, std::string_view keep) {
  return unicode::trim_scalars_if(text, [keep](char32_t c) {
    if (unicode::is_alnum(c)) return false;
    // The ASCII test must come before the cast, which keeps only the low byte: U+205F would
    // otherwise turn into 0x5F and pass as an underscore.
    return !(c < 0x80 && keep.find(static_cast<char>(c)) != std::string_view::npos);
  });
}

// Byte-wise counterpart of trim_to_word: non-ASCII letters at either end are dropped, since none
// of their bytes count as word characters.
std::string_view trim_to_ascii_word(std::string_view text, std::string_view keep) {
  auto word = [&](char c) { return is_ascii_alnum(c) || keep.find(c) != std::string_view::npos; };
  while (!text.empty() && !word(text.front())) text.remove_prefix(1);
  while (!text.empty() && !word(text.back())) text.remove_suffix(1);
  return text;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  // An empty search text would match at every position without advancing start, and the loop would
  // never end.
  if (from.empty()) return std::string(text);
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(from, start);
    if (at == std::string_view::npos) break;
    out.append(text.substr(start, at - start));
    out.append(to);
    // Continues behind the match, so matches don't overlap and inserted text isn't searched again:
    // replacing "aa" with "b" in "aaa" gives "ba".
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

// One sensitive word replaces the whole excerpt with the marker, because the position of the value
// next to it isn't known. Matching is by substring and ignores ASCII case, so "tokenizer" triggers
// it too. The flag tells whether the text was replaced.
std::pair<std::string, bool> redact_api_evidence_excerpt(std::string_view excerpt) {
  static constexpr std::array<std::string_view, 16> kSensitive{
      "authorization", "set-cookie", "cookie",      "bearer ",     "token",       "password",
      "passwd",        "secret",     "api_key",     "api-key",     "api key",     "apikey",
      "private_key",   "private-key", "private key", "credential"};
  std::string cut = excerpt_of(excerpt);
  std::string lower = ascii_lower(cut);
  for (std::string_view word : kSensitive) {
    if (contains(lower, word)) return {std::string(kRedactionMarker), true};
  }
  return {std::move(cut), false};
}

ApiEvidence api_evidence_payload(std::string_view path, std::uint64_t line, std::string_view excerpt,
                                 std::string_view parser_source, std::string_view observed_at) {
  auto [text, redacted] = redact_api_evidence_excerpt(excerpt);
  return ApiEvidence{.path = std::string(path),
                     .line = line,
                     .excerpt = std::move(text),
                     .redacted = redacted,
                     .parser_source = std::string(parser_source),
                     .extractor_version = std::string(kExtractorVersion),
                     .observed_at = std::string(observed_at)};
}

// Pairs the first opening with the last closing parenthesis, so nested calls survive: "f(a, g(b))"
// gives "a, g(b)". "f()" gives an empty string, which differs from none for text without a list.
std::optional<std::string> api_signature_parameter_text(std::string_view text) {
  std::size_t open = text.find('(');
  std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || open >= close) return std::nullopt;
  return std::string(text.substr(open + 1, close - open - 1));
}

// Splits only at commas outside parentheses and angle brackets: "a: Map<K, V>, b: int" gives two
// pieces. Blank pieces are dropped, so a trailing comma adds nothing.
std::vector<std::string> split_api_signature_parameters(std::string_view text) {
  std::vector<std::string> pieces;
  std::string current;
  int parens = 0;
  int angles = 0;
  auto flush = [&] {
    std::string_view t = unicode::trim(current);
    if (!t.empty()) pieces.emplace_back(t);
    current.clear();
  };
  for (char c : text) {
    if (c == ',' && parens == 0 && angles == 0) {
      flush();
      continue;
    }
    if (c == '(') ++parens;
    if (c == '<') ++angles;
    // Closers without an opener are ignored. Otherwise the ">" of an arrow in "f: fn(x) -> y, b"
    // would make the count negative and the following comma would no longer split.
    if (c == ')' && parens > 0) --parens;
    if (c == '>' && angles > 0) --angles;
    current.push_back(c);
  }
  flush();
  return pieces;
}

std::optional<std::string> first_quoted_value(std::string_view text) {
  std::size_t open = text.find_first_of("\"'");
  if (open == std::string_view::npos) return std::nullopt;
  // The closing mark must be the same kind as the opening one, so an apostrophe inside double
  // quotes doesn't end the value.
  std::size_t close = text.find(text[open], open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(open + 1, close - open - 1));
}

// Takes the second argument of a registration call, without reference or pointer marks:
// route("/users", &list_users) gives "list_users".
std::optional<std::string> handler_after_first_comma(std::string_view line) {
  std::size_t comma = line.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(comma + 1);
  std::size_t stop = rest.find_first_of("),]");
  if (stop != std::string_view::npos) rest = rest.substr(0, stop);
  rest = unicode::trim(rest);
  while (!rest.empty() && rest.front() == '&') rest.remove_prefix(1);
  while (!rest.empty() && rest.front() == '*') rest.remove_prefix(1);
  rest = unicode::trim(rest);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

// The last word before the first parenthesis is taken as the name, so "pub async fn list_users("
// gives "list_users". Lines opening with a comment, decorator or attribute mark are refused, as
// are control keywords such as in "if (ready)".
std::optional<std::string> handler_name_before_parenthesis(std::string_view line) {
  std::string_view t = unicode::trim(line);
  if (t.starts_with('#') || t.starts_with('@') || t.starts_with('[')) return std::nullopt;
  std::size_t open = t.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> words = unicode::split_white_space(t.substr(0, open));
  if (words.empty()) return std::nullopt;
  std::string_view name = trim_to_word(words.back(), "_$");
  static constexpr std::array<std::string_view, 8> kKeywords{"if",    "for",   "new",    "while",
                                                             "catch", "class", "switch", "return"};
  if (name.empty()) return std::nullopt;
  for (std::string_view k : kKeywords)
    if (name == k) return std::nullopt;
  return std::string(name);
}

// Results follow the order of the table, not of the line, and each method appears at most once.
std::vector<std::string> parse_api_methods_from_line(std::string_view line) {
  static constexpr std::array<std::string_view, 7> kMethods{"GET", "POST", "PUT", "DELETE", "PATCH", "OPTIONS", "HEAD"};
  std::string upper = ascii_upper(line);
  std::vector<std::string> out;
  for (std::string_view m : kMethods)
    if (contains(upper, m)) out.emplace_back(m);
  return out;
}

// "src/features/orders/api.ts" becomes "frontend:orders", and a file "routes.rs" directly under
// the desktop shell's src folder becomes "backend:routes". Other paths use their first segment.
// The split yields at least one piece even for an empty path, so pieces[0] is always valid.
std::string module_label(std::string_view path) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = path.find('/', start);
    pieces.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (pieces.size() >= 3) {
    if (pieces[0] == "src" && pieces[1] == "features") return "frontend:" + std::string(pieces[2]);
    if (pieces[0] == kDesktopShellFolder && pieces[1] == "src") {
      std::string_view third = pieces[2];
      while (third.ends_with(".rs")) third.remove_suffix(3);
      return "backend:" + std::string(third);
    }
  }
  return std::string(pieces[0]);
}

std::string file_stem_label(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Cuts at the first dot, not the last, so "api/users.openapi.yaml" gives "users"; a name that
  // begins with a dot gives an empty label.
  std::size_t dot = name.find('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

}  // namespace tolvex::project_map_api_contracts
