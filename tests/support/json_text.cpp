/*
 * Wraps the system's JSON reader and writer for tests, and offers nlohmann's parser beside them as
 * a second opinion.
 */
#include "support/json_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "types/json_io.h"

namespace tolvex::testing {

nlohmann::json json_of(std::string_view text) {
  auto value = types::parse_json_text(text);
  if (!value) {
    ADD_FAILURE() << "not JSON: " << value.error() << "\n" << text;
    return nullptr;
  }
  return std::move(*value);
}

std::string json_text(const nlohmann::json& value) {
  return types::write_json(value, types::JsonForm::Answer);
}

std::string json_text(const nlohmann::ordered_json& value) {
  return types::write_json(value, types::JsonForm::Answer);
}

std::optional<nlohmann::json> reference_json_of(std::string_view text) {
  // The extra arguments mean no callback and no exceptions: bad text gives a discarded value,
  // which becomes an empty optional.
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace tolvex::testing
