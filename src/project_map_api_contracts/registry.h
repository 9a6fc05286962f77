#pragma once
// The adapter registry: a scanned file's language to its route adapter, and
// the coverage records made from the builder's per-adapter counters.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project_map_api_contracts/types.h"

namespace tolvex::project_map_api_contracts {

using ApiAdapterExtract = std::vector<ApiRouteCandidate> (*)(const ScannedFile&, std::string_view);

struct ApiAdapterDescriptor {
  std::string_view language;
  std::string_view parser_source;
  std::vector<std::string_view> frameworks;
  ApiAdapterExtract extract = nullptr;
};

// The descriptor for a file's language (exact, case-sensitive), or none.
const ApiAdapterDescriptor* api_adapter_descriptor_for_language(std::string_view language);

ApiAdapterCoverage api_adapter_coverage(const std::string& key, const ApiAdapterCoverageBuild& counts,
                                        const std::map<std::string, const ApiAdapterDescriptor*>& descriptors);

}  // namespace tolvex::project_map_api_contracts
