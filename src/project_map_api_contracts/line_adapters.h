#pragma once
// Line-pattern route adapters for Go, Python, TypeScript and JavaScript (Vue
// and Svelte too), C#, C and C++, and Rust: fixed substrings on each line.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "project_map_api_contracts/types.h"

namespace tolvex::project_map_api_contracts {

// (lower-case pattern, method); an empty method names none.
using ApiRoutePattern = std::pair<std::string_view, std::string_view>;

std::vector<ApiRouteCandidate> extract_line_call_api_candidates(const ScannedFile& file, std::string_view content,
                                                                std::string_view framework_label,
                                                                const std::vector<ApiRoutePattern>& patterns);

std::vector<ApiRouteCandidate> extract_go_api_candidates(const ScannedFile& file, std::string_view content);
std::vector<ApiRouteCandidate> extract_python_api_candidates(const ScannedFile& file, std::string_view content);
std::vector<ApiRouteCandidate> extract_typescript_api_candidates(const ScannedFile& file, std::string_view content);
std::vector<ApiRouteCandidate> extract_csharp_api_candidates(const ScannedFile& file, std::string_view content);
std::vector<ApiRouteCandidate> extract_c_family_api_candidates(const ScannedFile& file, std::string_view content);
std::vector<ApiRouteCandidate> extract_rust_api_candidates(const ScannedFile& file, std::string_view content);

// Every pattern of every adapter's table, for tools that pre-filter lines.
std::vector<std::string_view> all_api_route_patterns();

}  // namespace tolvex::project_map_api_contracts
