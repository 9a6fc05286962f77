#include "bin/tolvex_daemon/server/rpc_params.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace tolvex::daemon::rpc_params {

using nlohmann::json;

namespace {

std::string quoted(std::string_view key) { return "`" + std::string(key) + "`"; }

const json* member(const json& params, std::string_view key) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(key);
  return it == params.end() ? nullptr : &*it;
}

// A JSON integer (not a fraction) as unsigned, when it is not negative.
std::optional<std::uint64_t> as_unsigned(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

Result<std::string> parse_string(const json& params, std::string_view key) {
  if (!params.is_object()) return Err("missing " + quoted(key));
  const json* value = member(params, key);
  if (!value || !value->is_string()) return Err("missing or invalid " + quoted(key));
  return value->get<std::string>();
}

Result<bool> parse_bool(const json& params, std::string_view key) {
  if (!params.is_object()) return Err("missing " + quoted(key));
  const json* value = member(params, key);
  if (!value || !value->is_boolean()) return Err("missing or invalid " + quoted(key));
  return value->get<bool>();
}

Result<std::vector<std::string>> parse_string_array(const json& params, std::string_view key) {
  auto list = parse_optional_string_array(params, key);
  if (!list) return Err("missing " + quoted(key));
  return std::move(*list);
}

std::optional<std::string> parse_optional_string(const json& params, std::string_view key) {
  const json* value = member(params, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<bool> parse_optional_bool(const json& params, std::string_view key) {
  const json* value = member(params, key);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<std::uint64_t> parse_optional_u64(const json& params, std::string_view key) {
  const json* value = member(params, key);
  if (!value) return std::nullopt;
  return as_unsigned(*value);
}

std::optional<std::uint32_t> parse_optional_u32(const json& params, std::string_view key) {
  auto value = parse_optional_u64(params, key);
  if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::optional<std::int64_t> parse_optional_i64(const json& params, std::string_view key) {
  const json* value = member(params, key);
  if (!value) return std::nullopt;
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned() && value->get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max())
    return static_cast<std::int64_t>(value->get<std::uint64_t>());
  return std::nullopt;
}

Result<std::optional<std::uint16_t>> parse_optional_port(const json& params, std::string_view key) {
  auto value = parse_optional_u32(params, key);
  if (!value) return std::optional<std::uint16_t>();
  if (*value > std::numeric_limits<std::uint16_t>::max()) return Err("invalid " + quoted(key));
  return std::optional<std::uint16_t>(static_cast<std::uint16_t>(*value));
}

std::optional<json> parse_optional_value(const json& params, std::string_view key) {
  const json* value = member(params, key);
  if (!value) return std::nullopt;
  return *value;
}

std::optional<std::vector<std::string>> parse_optional_string_array(const json& params, std::string_view key) {
  const json* value = member(params, key);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const auto& item : *value) {
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace tolvex::daemon::rpc_params
