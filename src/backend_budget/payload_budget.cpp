#include "backend_budget/payload_budget.h"

#include <nlohmann/json.hpp>

#include "core/crypto.h"

namespace tolvex::backend_budget {

std::string_view to_string(ScanCacheState state) {
  switch (state) {
    case ScanCacheState::Hit: return "hit";
    case ScanCacheState::Miss: return "miss";
    case ScanCacheState::Invalidated: return "invalidated";
    case ScanCacheState::Unsupported: return "unsupported";
  }
  return "unsupported";
}

std::optional<ScanCacheState> parse_scan_cache_state(std::string_view text) {
  for (auto s : {ScanCacheState::Hit, ScanCacheState::Miss, ScanCacheState::Invalidated, ScanCacheState::Unsupported})
    if (to_string(s) == text) return s;
  return std::nullopt;
}

nlohmann::ordered_json to_json(const PayloadBudgetMetadata& b) {
  return {{"command", b.command},       {"surfaceId", b.surface_id},
          {"itemCount", b.item_count},  {"estimatedBytes", b.estimated_bytes},
          {"partial", b.partial},       {"truncated", b.truncated},
          {"cacheState", std::string(to_string(b.cache_state))}, {"evidenceClass", b.evidence_class}};
}

nlohmann::ordered_json to_json(const std::optional<PayloadBudgetMetadata>& b) {
  return b ? to_json(*b) : nlohmann::ordered_json(nullptr);
}

Result<PayloadBudgetMetadata> payload_budget_from_json(const nlohmann::json& v) {
  if (!v.is_object()) return Err("invalid type: expected struct PayloadBudgetMetadata");
  for (const char* key :
       {"command", "surfaceId", "itemCount", "estimatedBytes", "partial", "truncated", "cacheState", "evidenceClass"})
    if (!v.contains(key)) return Errf("missing field `{}`", key);
  return guard([&]() -> Result<PayloadBudgetMetadata> {
    auto state = parse_scan_cache_state(v["cacheState"].get<std::string>());
    if (!state) return Errf("unknown variant `{}`", v["cacheState"].get<std::string>());
    return PayloadBudgetMetadata{v["command"].get<std::string>(), v["surfaceId"].get<std::string>(),
                                 v["itemCount"].get<std::uint64_t>(), v["estimatedBytes"].get<std::uint64_t>(),
                                 v["partial"].get<bool>(), v["truncated"].get<bool>(), *state,
                                 v["evidenceClass"].get<std::string>()};
  });
}

namespace {
template <class J>
std::uint64_t estimate(const J& value) {
  try {
    std::string buffer;
    buffer.reserve(128);
    buffer = value.dump();
    return buffer.size();
  } catch (const std::exception&) {
    return 0;
  }
}
}  // namespace

std::uint64_t estimate_json_payload_bytes(const nlohmann::json& value) { return estimate(value); }
std::uint64_t estimate_json_payload_bytes(const nlohmann::ordered_json& value) { return estimate(value); }

std::string stable_hash(std::string_view text) { return crypto::sha256_hex(text); }

ScanCacheKeySignature ScanCacheKeySignature::make(std::string_view first_input, std::string first_label,
                                                  std::string_view second_input, std::string second_label) {
  return {stable_hash(first_input), std::move(first_label), stable_hash(second_input), std::move(second_label)};
}

}  // namespace tolvex::backend_budget
