#pragma once
// Size reports for large answers ("payloadBudget") and a signed in-memory
// cache of expensive scans.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::backend_budget {

enum class ScanCacheState { Hit, Miss, Invalidated, Unsupported };
std::string_view to_string(ScanCacheState state);  // "hit", "miss", "invalidated", "unsupported"
std::optional<ScanCacheState> parse_scan_cache_state(std::string_view text);

struct PayloadBudgetMetadata {
  std::string command;
  std::string surface_id;
  std::uint64_t item_count = 0;
  std::uint64_t estimated_bytes = 0;
  bool partial = false;
  bool truncated = false;
  ScanCacheState cache_state = ScanCacheState::Unsupported;
  std::string evidence_class;
  bool operator==(const PayloadBudgetMetadata&) const = default;
};

// PayloadBudgetMetadata is a record: keys in field order, all eight required
// when read, others ignored; an absent budget is written as null.

// Bytes of the value as compact JSON, as the system's writer writes it.
std::uint64_t estimate_json_payload_bytes(const nlohmann::json& value);
std::uint64_t estimate_json_payload_bytes(const nlohmann::ordered_json& value);

// Lower-case hex SHA-256 of the text: the same on every run and machine.
std::string stable_hash(std::string_view text);

struct ScanCacheKeySignature {
  std::string first_hash;
  std::string first_label;
  std::string second_hash;
  std::string second_label;

  static ScanCacheKeySignature make(std::string_view first_input, std::string first_label,
                                    std::string_view second_input, std::string second_label);
  bool operator==(const ScanCacheKeySignature&) const = default;
};

template <class V>
struct ScanCacheEntry {
  V value;
  ScanCacheKeySignature signature;
};

template <class V>
struct ScanCacheLookup {
  V value;
  ScanCacheKeySignature signature;
  ScanCacheState state = ScanCacheState::Miss;
  std::optional<std::string> reason;  // "source-signature-changed" with Invalidated
};

inline constexpr std::string_view kSourceSignatureChanged = "source-signature-changed";

// No capacity limit and no expiry: an entry lives until it is recomputed or
// invalidated. The mutex is never held while a value is computed; two misses
// on one key both compute and the later insertion wins.
template <class K, class V, class Hash = std::hash<K>>
class ScanCache {
 public:
  ScanCacheLookup<V> get_or_compute(const K& key, const ScanCacheKeySignature& signature,
                                    const std::function<V()>& compute) {
    auto stored = find(key);
    if (stored && stored->signature == signature) return {stored->value, signature, ScanCacheState::Hit, {}};
    V value = compute();
    insert(key, value, signature);
    return finish(std::move(value), signature, stored.has_value());
  }

  ScanCacheLookup<V> get_or_compute_with_signatures(
      const K& key, const std::function<ScanCacheKeySignature(const V&)>& signature_of,
      const std::function<V()>& compute) {
    auto stored = find(key);
    if (stored) {
      ScanCacheKeySignature now = signature_of(stored->value);
      if (now == stored->signature) return {stored->value, now, ScanCacheState::Hit, {}};
    }
    V value = compute();
    ScanCacheKeySignature signature = signature_of(value);
    insert(key, value, signature);
    return finish(std::move(value), signature, stored.has_value());
  }

  bool invalidate(const K& key) {
    std::lock_guard lock(mutex_);
    return entries_.erase(key) > 0;
  }

 private:
  std::optional<ScanCacheEntry<V>> find(const K& key) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  void insert(const K& key, const V& value, const ScanCacheKeySignature& signature) {
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(key, ScanCacheEntry<V>{value, signature});
  }
  static ScanCacheLookup<V> finish(V value, ScanCacheKeySignature signature, bool had_entry) {
    if (had_entry)
      return {std::move(value), std::move(signature), ScanCacheState::Invalidated, std::string(kSourceSignatureChanged)};
    return {std::move(value), std::move(signature), ScanCacheState::Miss, {}};
  }

  std::mutex mutex_;
  std::unordered_map<K, ScanCacheEntry<V>, Hash> entries_;
};

}  // namespace tolvex::backend_budget

template <>
struct tolvex::types::EnumTraits<tolvex::backend_budget::ScanCacheState> {
  static constexpr std::array<std::string_view, 4> names{"hit", "miss", "invalidated", "unsupported"};
};
TOLVEX_DECLARE_RECORD(tolvex::backend_budget::PayloadBudgetMetadata);
