#pragma once
// Endpoint identity: path normalising and joining, canonical and merge
// identities, identity kinds, candidate priority and stable ids.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "project_map_api_contracts/types.h"

namespace tolvex::project_map_api_contracts {

std::optional<std::string> normalize_api_path(const std::optional<std::string>& path);
std::optional<std::string> join_api_paths(std::string_view prefix, const std::optional<std::string>& path);
std::string canonical_api_path(std::string_view path);

std::optional<std::string> canonical_api_endpoint_identity(const ApiRouteCandidate& candidate);
std::string api_endpoint_merge_identity(const ApiRouteCandidate& candidate);
std::string api_endpoint_identity_kind(const ApiRouteCandidate& candidate);

// The first 8 bytes of the SHA-256 digest as 16 lower-case hex digits.
std::string stable_hash(std::string_view text);
std::string api_endpoint_id_from_identity(std::string_view identity);

// (confidence weight, parser weight), compared confidence first.
std::pair<std::uint8_t, std::uint8_t> api_candidate_priority(const ApiRouteCandidate& candidate);

}  // namespace tolvex::project_map_api_contracts
