#pragma once
// Readers of daemon method parameters. Each looks one key up in `params`
// (exact, case-sensitive). Required readers fail with the protocol's texts;
// optional readers never fail (except parse_optional_port) and give nothing
// for a value they cannot use.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"

namespace tolvex::daemon::rpc_params {

// "missing or invalid `key`" for an absent key or another type; "missing
// `key`" when params is not an object.
Result<std::string> parse_string(const nlohmann::json& params, std::string_view key);
Result<bool> parse_bool(const nlohmann::json& params, std::string_view key);
// "missing `key`" for anything but an array of strings.
Result<std::vector<std::string>> parse_string_array(const nlohmann::json& params, std::string_view key);

std::optional<std::string> parse_optional_string(const nlohmann::json& params, std::string_view key);
std::optional<bool> parse_optional_bool(const nlohmann::json& params, std::string_view key);
std::optional<std::uint64_t> parse_optional_u64(const nlohmann::json& params, std::string_view key);
std::optional<std::uint32_t> parse_optional_u32(const nlohmann::json& params, std::string_view key);
std::optional<std::int64_t> parse_optional_i64(const nlohmann::json& params, std::string_view key);
// An integer from 65536 to 2^32-1 fails with "invalid `key`"; any other
// non-port value reads as absent.
Result<std::optional<std::uint16_t>> parse_optional_port(const nlohmann::json& params, std::string_view key);
// A present null stays null.
std::optional<nlohmann::json> parse_optional_value(const nlohmann::json& params, std::string_view key);
std::optional<std::vector<std::string>> parse_optional_string_array(const nlohmann::json& params,
                                                                    std::string_view key);

}  // namespace tolvex::daemon::rpc_params
