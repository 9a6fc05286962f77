#pragma once
// Reading command parameters from the arguments object, with the answer texts
// the front end sees:
//   invalid args `{key}` for command `{command}`: {cause}
// where the cause is "command {command} missing required key {key}", a JSON
// reader message ("invalid type: integer `5`, expected a string", "missing
// field `id`"), or, for a bytes payload, "command {command} expected a value
// for key {key} but the IPC call used a bytes payload".
//
// A type T is readable when JsonReader<T> exists: strings, booleans, integers,
// floating point, nlohmann::json, std::vector<T>, std::optional<T>, and records
// with `static Result<T> from_json(const nlohmann::json&)` whose errors are
// reader messages.

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace tolvex::command_registry {

// "invalid args `{key}` for command `{command}`: {cause}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view cause);
// "command {command} missing required key {key}"
std::string missing_key_cause(std::string_view command, std::string_view key);
// "command {command} expected a value for key {key} but the IPC call used a bytes payload"
std::string bytes_payload_cause(std::string_view command, std::string_view key);

// How a JSON value is named in reader messages: "integer `5`", "string \"x\"",
// "boolean `true`", "null", "map", "sequence", "floating point `1.5`".
std::string describe_json_value(const nlohmann::json& value);
// "invalid type: {described value}, expected {expected}"
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

template <class T>
struct JsonReader;

template <>
struct JsonReader<std::string> {
  static Result<std::string> read(const nlohmann::json& v) {
    if (!v.is_string()) return Err(invalid_type(v, "a string"));
    return v.get<std::string>();
  }
};

template <>
struct JsonReader<bool> {
  static Result<bool> read(const nlohmann::json& v) {
    if (!v.is_boolean()) return Err(invalid_type(v, "a boolean"));
    return v.get<bool>();
  }
};

template <>
struct JsonReader<nlohmann::json> {
  static Result<nlohmann::json> read(const nlohmann::json& v) { return v; }
};

template <std::integral T>
  requires(!std::same_as<T, bool>)
struct JsonReader<T> {
  static Result<T> read(const nlohmann::json& v) {
    constexpr std::string_view expected = std::is_signed_v<T> ? "a signed integer" : "an unsigned integer";
    if (v.is_number_unsigned()) {
      auto n = v.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return Errf("invalid value: integer `{}`, expected {}", n, expected);
      return static_cast<T>(n);
    }
    if (v.is_number_integer()) {
      auto n = v.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (n < 0) return Errf("invalid value: integer `{}`, expected {}", n, expected);
      } else {
        if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            n > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
          return Errf("invalid value: integer `{}`, expected {}", n, expected);
      }
      return static_cast<T>(n);
    }
    return Err(invalid_type(v, expected));
  }
};

template <std::floating_point T>
struct JsonReader<T> {
  static Result<T> read(const nlohmann::json& v) {
    if (!v.is_number()) return Err(invalid_type(v, "a number"));
    return v.get<T>();
  }
};

template <class T>
struct JsonReader<std::optional<T>> {
  static Result<std::optional<T>> read(const nlohmann::json& v) {
    if (v.is_null()) return std::optional<T>{};
    return std::optional<T>(TRY(JsonReader<T>::read(v)));
  }
};

template <class T>
struct JsonReader<std::vector<T>> {
  static Result<std::vector<T>> read(const nlohmann::json& v) {
    if (!v.is_array()) return Err(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) out.push_back(TRY(JsonReader<T>::read(item)));
    return out;
  }
};

template <class T>
concept HasFromJson = requires(const nlohmann::json& j) {
  { T::from_json(j) } -> std::same_as<Result<T>>;
};

template <HasFromJson T>
struct JsonReader<T> {
  static Result<T> read(const nlohmann::json& v) { return T::from_json(v); }
};

}  // namespace tolvex::command_registry
