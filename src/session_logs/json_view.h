#pragma once
// Read-only views of one parsed JSON value, so that the log readers are written
// once and run over either parser: simdjson's tape (the fast scans) or an
// nlohmann value (single lines, rewrites, and the reference in tests).
//
// Both views answer the same questions the same way: a key given twice reads
// as its last value, numbers convert to 64-bit integers by one rule.
//
// Included by .cpp files only (it pulls in both parsers).

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "types/json_io.h"

namespace tolvex::session_logs {

// Fractions truncate toward zero; values beyond the range saturate.
inline std::int64_t saturate_to_i64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}
inline std::int64_t saturate_to_i64(std::uint64_t value) {
  return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(value);
}

class NlohmannView {
 public:
  NlohmannView() = default;
  explicit NlohmannView(const nlohmann::json& value) : value_(&value) {}

  bool is_object() const { return value_->is_object(); }
  bool is_array() const { return value_->is_array(); }
  bool is_string() const { return value_->is_string(); }
  bool is_number() const { return value_->is_number(); }
  bool is_null() const { return value_->is_null(); }
  bool is_bool() const { return value_->is_boolean(); }
  bool boolean() const { return value_->get<bool>(); }
  std::string_view str() const { return value_->get_ref<const std::string&>(); }
  std::int64_t number_i64() const {
    if (value_->is_number_unsigned()) return saturate_to_i64(value_->get<std::uint64_t>());
    if (value_->is_number_integer()) return value_->get<std::int64_t>();
    return saturate_to_i64(value_->get<double>());
  }
  std::optional<NlohmannView> get(std::string_view key) const {
    if (!value_->is_object()) return std::nullopt;
    auto it = value_->find(key);
    if (it == value_->end()) return std::nullopt;
    return NlohmannView(*it);
  }
  template <std::size_t N>
  std::array<std::optional<NlohmannView>, N> get_each(const std::array<std::string_view, N>& keys) const {
    std::array<std::optional<NlohmannView>, N> found{};
    for (std::size_t k = 0; k < N; ++k) found[k] = get(keys[k]);
    return found;
  }
  bool empty_object() const { return value_->is_object() && value_->empty(); }
  template <class F>
  void for_each_element(F&& fn) const {
    if (!value_->is_array()) return;
    for (const auto& element : *value_) {
      if (!fn(NlohmannView(element))) return;
    }
  }
  // fn(key, member) for each member; answers false to stop.
  template <class F>
  void for_each_member(F&& fn) const {
    if (!value_->is_object()) return;
    for (const auto& [key, member] : value_->items()) {
      if (!fn(std::string_view(key), NlohmannView(member))) return;
    }
  }
  std::string compact_text() const { return types::write_json(*value_, types::JsonForm::Answer); }

 private:
  const nlohmann::json* value_ = nullptr;
};

class SimdView {
 public:
  SimdView() = default;
  explicit SimdView(simdjson::dom::element value) : value_(value) {}

  bool is_object() const { return value_.type() == simdjson::dom::element_type::OBJECT; }
  bool is_array() const { return value_.type() == simdjson::dom::element_type::ARRAY; }
  bool is_string() const { return value_.type() == simdjson::dom::element_type::STRING; }
  bool is_number() const {
    auto t = value_.type();
    return t == simdjson::dom::element_type::INT64 || t == simdjson::dom::element_type::UINT64 ||
           t == simdjson::dom::element_type::DOUBLE;
  }
  bool is_null() const { return value_.type() == simdjson::dom::element_type::NULL_VALUE; }
  bool is_bool() const { return value_.type() == simdjson::dom::element_type::BOOL; }
  bool boolean() const { return value_.get_bool().value_unsafe(); }
  std::string_view str() const {
    std::string_view text = value_.get_string().value_unsafe();
    return text;
  }
  std::int64_t number_i64() const {
    switch (value_.type()) {
      case simdjson::dom::element_type::INT64: return value_.get_int64().value_unsafe();
      case simdjson::dom::element_type::UINT64: return saturate_to_i64(value_.get_uint64().value_unsafe());
      default: return saturate_to_i64(value_.get_double().value_unsafe());
    }
  }
  // The last member of that name, as the reference parser keeps it.
  std::optional<SimdView> get(std::string_view key) const {
    if (!is_object()) return std::nullopt;
    std::optional<SimdView> found;
    simdjson::dom::object object = value_.get_object().value_unsafe();
    for (auto field : object) {
      if (field.key == key) found = SimdView(field.value);
    }
    return found;
  }
  // get() of each key, in one pass over the members.
  template <std::size_t N>
  std::array<std::optional<SimdView>, N> get_each(const std::array<std::string_view, N>& keys) const {
    std::array<std::optional<SimdView>, N> found{};
    if (!is_object()) return found;
    simdjson::dom::object object = value_.get_object().value_unsafe();
    for (auto field : object) {
      for (std::size_t k = 0; k < N; ++k) {
        if (field.key == keys[k]) found[k] = SimdView(field.value);
      }
    }
    return found;
  }
  bool empty_object() const {
    if (!is_object()) return false;
    simdjson::dom::object object = value_.get_object().value_unsafe();
    return object.size() == 0;
  }
  template <class F>
  void for_each_element(F&& fn) const {
    if (!is_array()) return;
    simdjson::dom::array array = value_.get_array().value_unsafe();
    for (auto element : array) {
      if (!fn(SimdView(element))) return;
    }
  }
  // fn(key, member) for each member the reference parser keeps: of a key
  // given twice only the last. Quadratic in the members; for rare lines.
  template <class F>
  void for_each_member(F&& fn) const {
    if (!is_object()) return;
    simdjson::dom::object object = value_.get_object().value_unsafe();
    for (auto it = object.begin(); it != object.end(); ++it) {
      std::string_view key = it.key();
      bool overwritten = false;
      auto later = it;
      for (++later; later != object.end() && !overwritten; ++later) overwritten = later.key() == key;
      if (overwritten) continue;
      if (!fn(key, SimdView(it.value()))) return;
    }
  }
  // Compact text with the reference writer's rules (key order, number form).
  std::string compact_text() const {
    auto parsed = types::parse_json_text(simdjson::minify(value_));
    return parsed ? types::write_json(*parsed, types::JsonForm::Answer) : std::string();
  }

 private:
  simdjson::dom::element value_;
};

}  // namespace tolvex::session_logs
