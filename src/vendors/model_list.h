#pragma once
// Listing a model service's models: the candidate URLs a base URL may serve
// its list at, the ids of an answer, and the fetch that tries them in order.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/deadline.h"
#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::vendors::commands {

inline constexpr core::NamedTimeout kModelListConnectTimeout{"vendors.model_list_connect", std::chrono::seconds(10)};
inline constexpr core::NamedTimeout kModelListRequestTimeout{"vendors.model_list_request", std::chrono::seconds(15)};

struct VendorModelListResult {
  std::vector<std::string> models;
  std::string endpoint;
};

void push_unique_candidate(std::vector<std::string>& candidates, std::string url);
std::vector<std::string> derive_model_list_candidates(std::string_view base_url);
void push_model_id(std::vector<std::string>& ids, const nlohmann::json& item);
std::vector<std::string> extract_vendor_model_ids(const nlohmann::json& answer);

// The key goes out as both "Authorization: Bearer" and "x-api-key".
Result<VendorModelListResult> fetch_claude_models(std::string_view base_url, std::string_view api_key);

}  // namespace tolvex::vendors::commands

TOLVEX_DECLARE_RECORD(tolvex::vendors::commands::VendorModelListResult);
