/*
 * Each reader takes an object and a list of keys and tries the keys in the order given, so callers
 * list the preferred spelling first. A value of the wrong type is passed over and the search goes
 * on. A value that is no object gives the same empty answer as a missing key.
 */
#include "core/json_util.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace tolvex::json_util {

// The pointer leads into `object` itself, so it must not outlive that value or a change to it.
const nlohmann::json* first_present(const nlohmann::json& object,
                                    std::initializer_list<std::string_view> keys) {
  if (!object.is_object()) return nullptr;
  for (auto key : keys) {
    auto it = object.find(key);
    if (it != object.end() && !it->is_null()) return &*it;
  }
  return nullptr;
}

std::optional<std::string> first_string(const nlohmann::json& object,
                                        std::initializer_list<std::string_view> keys) {
  if (!object.is_object()) return std::nullopt;
  for (auto key : keys) {
    auto it = object.find(key);
    // With keys a, b, the object {"a": 5, "b": "x"} gives "x": the number does not end the search.
    if (it != object.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

std::optional<std::int64_t> first_int(const nlohmann::json& object,
                                      std::initializer_list<std::string_view> keys) {
  if (!object.is_object()) return std::nullopt;
  for (auto key : keys) {
    auto it = object.find(key);
    if (it == object.end()) continue;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_unsigned()) {
      auto u = it->get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
    }
    if (it->is_number_float()) {
      double d = it->get<double>();
      // 3.0 gives 3, while 3.5 is passed over. The bound lies just under 2^63 (about 9.22e18),
      // past which the cast would be undefined.
      if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18)
        return static_cast<std::int64_t>(d);
    }
  }
  return std::nullopt;
}

nlohmann::json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace tolvex::json_util
