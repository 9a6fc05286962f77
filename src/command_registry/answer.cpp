#include "command_registry/answer.h"

#include <nlohmann/json.hpp>

namespace tolvex::command_registry {

AnswerValue::AnswerValue(const nlohmann::json& value) : text_(types::write_json(value, types::JsonForm::Answer)) {}

AnswerValue::AnswerValue(const nlohmann::ordered_json& value)
    : text_(types::write_json(value, types::JsonForm::Answer)) {}

Result<nlohmann::json> AnswerValue::to_value() const { return types::parse_json_text(text_); }

bool operator==(const AnswerValue& a, const nlohmann::json& b) {
  auto value = a.to_value();
  return value && *value == b;
}

}  // namespace tolvex::command_registry
