#pragma once
// Contract sources: OpenAPI and Swagger documents (JSON or YAML), GraphQL
// schemas and Protobuf services, each read into route candidates with
// confidence "spec"; and the schema references they and the adapters share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"
#include "project_map_api_contracts/types.h"

namespace tolvex::project_map_api_contracts {

// A YAML document read into the JSON value model with the core schema: plain
// true/false, null/~/empty and decimal numbers are typed, everything else
// (quoted scalars included) is text, every mapping key is text. Alias
// expansion past `max_nodes` nodes fails.
inline constexpr std::uint64_t kYamlNodeBudget = 1'000'000;
Result<nlohmann::json> yaml_to_json_value(std::string_view text, std::uint64_t max_nodes = kYamlNodeBudget);

bool is_openapi_contract_file(const ScannedFile& file);
Result<std::vector<ApiRouteCandidate>> extract_openapi_contract_candidates(const ScannedFile& file,
                                                                           std::string_view text,
                                                                           std::string_view observed_at);
std::optional<ApiSchemaRef> openapi_schema_ref(const nlohmann::json& schema, const ScannedFile& file,
                                               std::uint64_t line, std::string_view excerpt,
                                               std::string_view observed_at, std::string_view fallback_name);
// (media type, schema value) of the first content entry with a schema.
std::optional<std::pair<std::string, const nlohmann::json*>> openapi_first_content_schema(const nlohmann::json& value);
ApiResponse openapi_response(const std::string& status_code, const nlohmann::json& response, const ScannedFile& file,
                             std::uint64_t line, std::string_view excerpt, std::string_view observed_at);

std::optional<ApiSchemaRef> api_contract_schema_ref_from_name(std::string_view type_text, const ScannedFile& file,
                                                              std::uint64_t line, std::string_view excerpt,
                                                              std::string_view parser_source,
                                                              std::string_view observed_at);

bool is_graphql_contract_file(const ScannedFile& file);
std::vector<ApiRouteCandidate> extract_graphql_contract_candidates(const ScannedFile& file, std::string_view text,
                                                                   std::string_view observed_at);
std::vector<ApiRouteCandidate> extract_proto_contract_candidates(const ScannedFile& file, std::string_view text,
                                                                 std::string_view observed_at);

}  // namespace tolvex::project_map_api_contracts
