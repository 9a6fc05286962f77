#pragma once
// JSON text in tests. The parser and writer are compiled once, here, so that a
// test file holding a few JSON literals does not instantiate them again (under
// the sanitizers that costs each file many seconds of build time).

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tolvex::testing {

// Reads text with the system's JSON reader (types::parse_json_text); a text
// that does not read fails the current test and gives null.
nlohmann::json json_of(std::string_view text);

// The compact text of a value, written the way the system writes answers
// ("1.0", "1e-6"; object members in the value's order).
std::string json_text(const nlohmann::json& value);
std::string json_text(const nlohmann::ordered_json& value);

// The same text read by nlohmann's own parser, the reference the system's reader
// is compared with; none when that parser rejects the text.
std::optional<nlohmann::json> reference_json_of(std::string_view text);

}  // namespace tolvex::testing
