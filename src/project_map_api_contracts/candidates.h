#pragma once
// Route-candidate assembly: one recognised route becomes one candidate with
// normalised method and path, grouping labels, signature parameters, a request
// body and the responses and description of the Java metadata. Also the
// signature readers the builder shares and the group record conversion.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "project_map_api_contracts/types.h"

namespace tolvex::project_map_api_contracts {

using JavaSchemaFieldIndex = std::map<std::string, std::vector<ApiStructuredSchemaField>>;

void push_api_route_candidate_with_metadata(std::vector<ApiRouteCandidate>& candidates, const ScannedFile& file,
                                            ApiRouteAnnotation annotation, std::uint64_t line,
                                            std::string_view line_text, const std::optional<std::string>& handler,
                                            const std::optional<std::string>& group, JavaApiMethodMetadata metadata);

// The module rule: the package of a Maven/Gradle source path, else module_label.
std::string api_candidate_module(std::string_view path);

std::optional<std::pair<std::string, std::string>> api_parameter_name_and_type(std::string_view piece);
std::vector<ApiParameter> api_signature_parameters(const std::vector<std::string>& pieces,
                                                   const ApiRouteCandidate& candidate, std::string_view observed_at);
std::vector<ApiParameter> java_signature_parameters(const std::vector<std::string>& pieces, const ScannedFile& file,
                                                    std::uint64_t line, std::string_view line_text,
                                                    const JavaApiMethodMetadata& metadata);
std::optional<ApiSchemaRef> api_schema_ref_json(std::string_view type_text, const ApiRouteCandidate& candidate,
                                                std::string_view observed_at);
std::vector<ApiStructuredSchemaField> structured_fields_for_schema(std::string_view schema_name,
                                                                   const JavaSchemaFieldIndex& index);
ApiGroup api_group_from_build(ApiGroupBuild build);

}  // namespace tolvex::project_map_api_contracts
