/*
 * Reads Java and Kotlin source with substring searches on single lines instead of a parser.
 * java_metadata_from_lines folds a handler's annotation and comment lines into one
 * JavaApiMethodMetadata, and java_annotation_responses later turns the collected code and
 * description pairs into ApiResponse records. The helpers keep no state between calls, so their
 * order matters only where one takes another's result. Optional results are empty when a line
 * lacks the annotation or value looked for.
 */
#include "project_map_api_contracts/java_metadata.h"

#include <array>
#include <initializer_list>

#include "core/unicode.h"
#include "project_map_api_contracts/schema_sources.h"
#include "project_map_api_contracts/text_helpers.h"

namespace tolvex::project_map_api_contracts {

std::optional<std::string> first_quoted_value_after(std::string_view text, std::string_view key) {
  // The key is matched as plain, case-sensitive text, and the search for quotes starts at the key
  // itself. With key "summary", the line @Operation(description = "Long", summary = "Short")
  // yields Short, because the earlier quotes lie before the cut.
  std::size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  return first_quoted_value(text.substr(at));
}

// Responses accumulate in line order, while a later description or parameter description replaces
// an earlier one. Comment text is gathered along the way but used only if no @Operation line gave
// a description.
JavaApiMethodMetadata java_metadata_from_lines(const std::vector<std::string>& lines) {
  JavaApiMethodMetadata out;
  std::optional<std::string> parameter_description;
  std::vector<std::string> comments;
  for (const std::string& line : lines) {
    if (contains(line, "@Operation")) {
      auto d = first_quoted_value_after(line, "summary");
      if (!d) d = first_quoted_value_after(line, "description");
      // With neither key on the line, an unnamed string argument still serves as the description.
      if (!d) d = first_quoted_value(line);
      if (d) out.description = std::move(d);
    }
    if (contains(line, "@ApiResponse")) {
      auto code = first_quoted_value_after(line, "responseCode");
      if (!code) code = first_quoted_value_after(line, "code");
      // A response is kept only if it has a description; one without a code is filed under
      // "default". For instance, responseCode = "404", description = "Not found" becomes the pair
      // ("404", "Not found").
      if (auto description = first_quoted_value_after(line, "description"))
        out.responses.emplace_back(code.value_or("default"), std::move(*description));
    }
    if (auto p = java_swagger_parameter_description(line)) parameter_description = std::move(p);
    if (auto c = java_comment_text(line)) comments.push_back(std::move(*c));
  }
  if (!out.description && !comments.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < comments.size(); ++i) {
      if (i > 0) joined += ' ';
      joined += comments[i];
    }
    // Comment lines are joined with single spaces, so a description spread over several lines
    // reads as one sentence.
    out.description = std::move(joined);
  }
  // The matched line is not tied to a parameter name here, so the last description found is stored
  // under the key "*".
  if (parameter_description) out.parameter_descriptions["*"] = std::move(*parameter_description);
  return out;
}

std::optional<std::string> java_comment_text(std::string_view line) {
  std::string_view t = unicode::trim(line);
  while (t.starts_with("/**")) t.remove_prefix(3);
  while (t.starts_with("/*")) t.remove_prefix(2);
  while (t.starts_with("//")) t.remove_prefix(2);
  while (t.ends_with("*/")) t.remove_suffix(2);
  while (t.starts_with('*')) t.remove_prefix(1);
  // The second trim removes the gap after the comment mark, so that "* @param id" starts with '@'
  // and is rejected below as a tag. Real annotation lines are rejected by the same test.
  t = unicode::trim(t);
  if (t.empty() || t.starts_with('@')) return std::nullopt;
  return std::string(t);
}

namespace {
bool is_ident_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Returns views into the line, so the words must not outlive the text they were cut from.
std::vector<std::string_view> ident_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && !is_ident_byte(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && is_ident_byte(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Words are compared whole and with case, and the kept ones stay in their order, duplicates
// included.
std::vector<std::string> filtered_words(std::string_view text, std::initializer_list<std::string_view> dropped) {
  std::vector<std::string> out;
  for (std::string_view w : unicode::split_white_space(text)) {
    bool drop = false;
    for (std::string_view d : dropped)
      if (w == d) drop = true;
    if (!drop) out.emplace_back(w);
  }
  return out;
}
}  // namespace

std::optional<std::string> java_declared_type(std::string_view content) {
  for (std::string_view raw : split_lines(content)) {
    std::string_view t = unicode::trim(raw);
    if (t.starts_with("//")) continue;
    std::vector<std::string_view> words = ident_words(t);
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i] == "class" || words[i] == "interface" || words[i] == "enum" || words[i] == "record") {
        // The word after the keyword is the name: "public class UserController extends Base" gives
        // UserController. A keyword that ends its line stops the search with no result.
        if (i + 1 < words.size()) return std::string(words[i + 1]);
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

// Cuts the package first and the type arguments second: "java.util.List<User>" becomes
// "List<User>", then "List".
std::string java_simple_type_name(std::string_view type_text) {
  std::size_t dot = type_text.rfind('.');
  std::string_view t = dot == std::string_view::npos ? type_text : type_text.substr(dot + 1);
  std::size_t lt = t.find('<');
  if (lt != std::string_view::npos) t = t.substr(0, lt);
  return std::string(trim_to_ascii_word(t, "_$"));
}

std::string strip_java_annotations(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (text[i] != '@') {
      out.push_back(text[i++]);
      continue;
    }
    ++i;
    // The name runs to the first white space or "(".
    while (i < n && text[i] != '(') {
      std::size_t len = 1;
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (c >= 0x80) {
        // The lead byte gives the length of the UTF-8 sequence, so a multi-byte white space
        // character is tested whole. The length is clipped at the end of the text for a truncated
        // sequence.
        len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (i + len > n) len = n - i;
      }
      std::string_view scalar = text.substr(i, len);
      if (!unicode::trim(scalar).size() && !scalar.empty()) break;  // white space
      i += len;
    }
    // One space replaces the annotation, so the words on either side of it cannot run together.
    out.push_back(' ');
    if (i < n && text[i] == '(') {
      // Counting depth lets nested parentheses go with the annotation: in "@A(@B(1)) x" the depth
      // runs 1, 2, 1, 0 and the copy resumes at " x". If the parentheses never close, the rest of
      // the text is dropped.
      int depth = 0;
      while (i < n) {
        if (text[i] == '(') ++depth;
        if (text[i] == ')') --depth;
        ++i;
        if (depth == 0) break;
      }
    }
  }
  return out;
}

bool java_validation_required(std::string_view line) {
  return contains(line, "@NotNull") || contains(line, "@NotBlank") || contains(line, "@NotEmpty") ||
         contains(line, "@NonNull");
}

// The pattern comes first, then min, max and size in that order, whatever their order on the line.
// @Size(min = 2, max = 10) gives "min=2, max=10".
std::optional<std::string> java_validation_range(std::string_view line) {
  std::vector<std::string> parts;
  if (contains(line, "regexp")) {
    if (auto v = first_quoted_value_after(line, "regexp")) parts.push_back("pattern=" + *v);
  }
  for (std::string_view key : {std::string_view("min"), std::string_view("max"), std::string_view("size")}) {
    std::size_t at = line.find(key);
    if (at == std::string_view::npos) continue;
    std::string_view rest = unicode::trim_start(line.substr(at + key.size()));
    if (!rest.starts_with('=')) continue;
    rest = unicode::trim_start(rest.substr(1));
    // The value ends at a comma or closing parenthesis. If neither follows, stop is npos and
    // substr takes the whole rest.
    std::size_t stop = rest.find_first_of(",)");
    std::string_view value = unicode::trim(rest.substr(0, stop));
    if (!value.empty()) parts.push_back(std::string(key) + "=" + std::string(value));
  }
  if (parts.empty()) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ", ";
    out += parts[i];
  }
  return out;
}

std::optional<std::string> java_annotation_description(std::string_view line) {
  if (!contains(line, "@Schema") && !contains(line, "@ApiModelProperty")) return std::nullopt;
  for (std::string_view key : {"description", "value", "notes"})
    if (auto v = first_quoted_value_after(line, key)) return v;
  return first_quoted_value(line);
}

std::optional<std::string> java_annotation_example(std::string_view line) {
  if (!contains(line, "@Schema") && !contains(line, "@ApiModelProperty")) return std::nullopt;
  // There is no fallback to the first quoted value here, since java_annotation_description already
  // takes an unnamed string as the description.
  return first_quoted_value_after(line, "example");
}

std::optional<std::string> java_swagger_parameter_description(std::string_view line) {
  if (!contains(line, "@Parameter")) return std::nullopt;
  if (auto v = first_quoted_value_after(line, "description")) return v;
  return first_quoted_value(line);
}

// Differs from java_injected_field_words only in also dropping serialVersionUID.
std::vector<std::string> java_field_declaration_words(std::string_view text) {
  return filtered_words(text, {"final", "public", "static", "private", "volatile", "protected", "transient",
                               "serialVersionUID"});
}

std::vector<std::string> java_injected_field_words(std::string_view text) {
  return filtered_words(text, {"final", "public", "static", "private", "volatile", "protected", "transient"});
}

std::vector<std::string> java_return_type_words(std::string_view text) {
  return filtered_words(text, {"final", "async", "public", "static", "private", "protected"});
}

std::vector<ApiResponse> java_annotation_responses(const JavaApiMethodMetadata& metadata,
                                                   std::string_view response_type, const ScannedFile& file,
                                                   std::uint64_t line, std::string_view line_text) {
  std::vector<ApiResponse> out;
  for (const auto& [code, description] : metadata.responses) {
    // The description fills both the type and the description of this one structured field.
    ApiStructuredSchemaField field{.name = "description", .type = description, .description = description};
    field.evidence.push_back(api_evidence_payload(file.path, line, line_text, "fallback-pattern", ""));
    ApiResponse response;
    response.status_code = code;
    response.content_type = "application/json";
    response.schema =
        api_contract_schema_ref_from_name(response_type, file, line, line_text, "fallback-pattern", "");
    response.structured_fields.push_back(std::move(field));
    // The first digit decides: "404" and "503" are errors, "200" and "default" are not. The empty
    // check must come first because front() needs a character.
    response.is_error = !code.empty() && (code.front() == '4' || code.front() == '5');
    response.evidence.push_back(api_evidence_payload(file.path, line, line_text, "fallback-pattern", ""));
    out.push_back(std::move(response));
  }
  return out;
}

}  // namespace tolvex::project_map_api_contracts
