#pragma once
// Shared text functions of the extractor: evidence records with redaction,
// signature readers, quoted values, handler names, methods named on a line and
// the module and file-stem labels. Pure functions over one line or path.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "project_map_api_contracts/types.h"

namespace tolvex::project_map_api_contracts {

inline constexpr std::string_view kExtractorVersion = "project-map-api-contract-v1";
inline constexpr std::string_view kRedactionMarker = "[redacted sensitive API evidence]";
// The folder that holds the native side of a desktop-webview project; its
// sources are grouped as "backend:<file>" by module_label.
inline constexpr std::string_view kDesktopShellFolder = "src-tauri";
// Evidence excerpts and candidate excerpts are cut to this many scalars.
inline constexpr std::size_t kExcerptScalars = 220;

// Lines at "\n", one "\r" before it removed; an empty remainder after the last
// "\n" is not a line.
std::vector<std::string_view> split_lines(std::string_view text);
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool contains(std::string_view text, std::string_view part);
bool starts_with(std::string_view text, std::string_view part);
bool ends_with(std::string_view text, std::string_view part);
// Unicode-trimmed text cut to its first 220 scalars.
std::string excerpt_of(std::string_view line);
// Drops every leading and trailing scalar that is not a letter or digit in
// the Unicode sense and not one of `keep`.
std::string_view trim_to_word(std::string_view text, std::string_view keep);
// Drops every leading and trailing byte that is not an ASCII letter or digit
// and not one of `keep`.
std::string_view trim_to_ascii_word(std::string_view text, std::string_view keep);
// Replaces every occurrence of `from` by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

ApiEvidence api_evidence_payload(std::string_view path, std::uint64_t line, std::string_view excerpt,
                                 std::string_view parser_source, std::string_view observed_at);
std::pair<std::string, bool> redact_api_evidence_excerpt(std::string_view excerpt);

std::optional<std::string> api_signature_parameter_text(std::string_view text);
std::vector<std::string> split_api_signature_parameters(std::string_view text);

std::optional<std::string> first_quoted_value(std::string_view text);
std::optional<std::string> handler_after_first_comma(std::string_view line);
std::optional<std::string> handler_name_before_parenthesis(std::string_view line);
std::vector<std::string> parse_api_methods_from_line(std::string_view line);
std::string module_label(std::string_view path);
std::string file_stem_label(std::string_view path);

}  // namespace tolvex::project_map_api_contracts
