#pragma once
// Java and Kotlin route adapter: Spring MVC, JAX-RS and Micronaut route
// annotations read line by line, with class prefixes and handler metadata.

#include <string_view>
#include <vector>

#include "project_map_api_contracts/types.h"

namespace tolvex::project_map_api_contracts {

std::vector<ApiRouteCandidate> extract_java_api_candidates(const ScannedFile& file, std::string_view content);

}  // namespace tolvex::project_map_api_contracts
