#pragma once
// Small lookups in JSON values that many readers of outside data share.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tolvex::json_util {

// The member `key` of an object (null included), or nullptr; nullptr for a
// value that is no object.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key);

// The value of the first key that is present and not null, or nullptr.
const nlohmann::json* first_present(const nlohmann::json& object,
                                    std::initializer_list<std::string_view> keys);

// The first present key holding a string / an integer (or an integral number).
std::optional<std::string> first_string(const nlohmann::json& object,
                                        std::initializer_list<std::string_view> keys);
std::optional<std::int64_t> first_int(const nlohmann::json& object,
                                      std::initializer_list<std::string_view> keys);

// The text, or null when there is none.
nlohmann::json text_or_null(const std::optional<std::string>& text);

}  // namespace tolvex::json_util
