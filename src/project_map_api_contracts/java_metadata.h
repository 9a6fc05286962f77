#pragma once
// Line-level Java and Kotlin helpers: method metadata above a handler, comment
// text, declared types, annotation stripping, validation and schema field
// helpers, and the word filters of declaration lines.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project_map_api_contracts/types.h"

namespace tolvex::project_map_api_contracts {

JavaApiMethodMetadata java_metadata_from_lines(const std::vector<std::string>& lines);
std::optional<std::string> java_comment_text(std::string_view line);
std::optional<std::string> java_declared_type(std::string_view content);
std::string java_simple_type_name(std::string_view type_text);
std::string strip_java_annotations(std::string_view text);

bool java_validation_required(std::string_view line);
std::optional<std::string> java_validation_range(std::string_view line);
std::optional<std::string> java_annotation_description(std::string_view line);
std::optional<std::string> java_annotation_example(std::string_view line);
std::optional<std::string> java_swagger_parameter_description(std::string_view line);

// The first quoted value of the text from the key's first occurrence on.
std::optional<std::string> first_quoted_value_after(std::string_view text, std::string_view key);

// Word filters: the Unicode-white-space words of a text without the ones each
// filter names.
std::vector<std::string> java_field_declaration_words(std::string_view text);
std::vector<std::string> java_injected_field_words(std::string_view text);
std::vector<std::string> java_return_type_words(std::string_view text);

// The responses of one route from its metadata's (code, description) pairs.
std::vector<ApiResponse> java_annotation_responses(const JavaApiMethodMetadata& metadata,
                                                   std::string_view response_type, const ScannedFile& file,
                                                   std::uint64_t line, std::string_view line_text);

}  // namespace tolvex::project_map_api_contracts
