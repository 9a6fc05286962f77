#pragma once
// The one entry of the API contract extractor: the scanned files of one
// relationship scan become the API contract graph, handed back as a JSON
// value. Pure: no file reads, no threads, no clock; everything comes from the
// arguments.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "project_map_api_contracts/types.h"

namespace tolvex::project_map_api_contracts {

// The graph itself, before serialisation.
ApiContractGraph build_api_contract_graph(std::span<const ScannedFileText> files, std::string_view storage_key,
                                          std::string_view scan_run_id, std::string_view generated_at,
                                          std::span<const nlohmann::json> ignored_hints);

// The graph as a JSON value (or the fallback object with "error"); never throws.
nlohmann::json build_api_contract_artifact(std::span<const ScannedFileText> files, std::string_view storage_key,
                                           std::string_view scan_run_id, std::string_view generated_at,
                                           std::span<const nlohmann::json> ignored_hints);

// Step helpers, exposed for their tables of cases.
std::string api_workspace_fingerprint(std::span<const ScannedFileText> files);
std::string api_hint_skip_reason(const nlohmann::json& hint);
// The reason a file is skipped before any source sees it, or empty.
std::string api_file_skip_reason(const ScannedFile& file);
// The chain of a non-Java endpoint: calls on the handler's first 80 lines of
// its source file's lines.
std::optional<ApiCallChain> api_conservative_call_chain(const std::string& endpoint_id,
                                                        const ApiRouteCandidate& primary,
                                                        const std::vector<std::string_view>& source_lines,
                                                        const std::string& generated_at);

}  // namespace tolvex::project_map_api_contracts
