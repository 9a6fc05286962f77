#include "backend_budget/payload_budget.h"

#include <nlohmann/json.hpp>

#include "core/crypto.h"
#include "types/json_io.h"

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

std::uint64_t estimate_json_payload_bytes(const nlohmann::json& value) {
  return types::write_json(value, types::JsonForm::Answer).size();
}
std::uint64_t estimate_json_payload_bytes(const nlohmann::ordered_json& value) {
  return types::write_json(value, types::JsonForm::Answer).size();
}

std::string stable_hash(std::string_view text) { return crypto::sha256_hex(text); }

ScanCacheKeySignature ScanCacheKeySignature::make(std::string_view first_input, std::string first_label,
                                                  std::string_view second_input, std::string second_label) {
  return {stable_hash(first_input), std::move(first_label), stable_hash(second_input), std::move(second_label)};
}

}  // namespace tolvex::backend_budget

using tolvex::backend_budget::PayloadBudgetMetadata;

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<PayloadBudgetMetadata>::schema() {
  using R = PayloadBudgetMetadata;
  static const RecordSchema schema = make_record_schema<R>(
      "PayloadBudgetMetadata",
      {field<&R::command>("command", Presence::Required), field<&R::surface_id>("surfaceId", Presence::Required),
       field<&R::item_count>("itemCount", Presence::Required),
       field<&R::estimated_bytes>("estimatedBytes", Presence::Required),
       field<&R::partial>("partial", Presence::Required), field<&R::truncated>("truncated", Presence::Required),
       field<&R::cache_state>("cacheState", Presence::Required),
       field<&R::evidence_class>("evidenceClass", Presence::Required)});
  return schema;
}
