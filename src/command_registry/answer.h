#pragma once
// The value of one command answer, written once in the answer layout (compact
// JSON text). Handlers answer records, which keep the key order their field
// table declares and the writer's number format all the way to the page;
// free JSON values are written by the same writer.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"
#include "types/json_io.h"

namespace tolvex::command_registry {

class AnswerValue {
 public:
  AnswerValue() : text_("null") {}
  AnswerValue(std::nullptr_t) : text_("null") {}  // NOLINT: handlers answer `nullptr`
  AnswerValue(const nlohmann::json& value);         // NOLINT: implicit on purpose
  AnswerValue(const nlohmann::ordered_json& value); // NOLINT
  AnswerValue(std::string_view text_value) = delete;  // say of() or raw()

  // A record (or any value with a codec) in its declared key order.
  template <class T>
  static AnswerValue of(const T& value) {
    return raw(types::to_answer_form(value));
  }
  // Text the record layer has written already.
  static AnswerValue raw(std::string json_text) {
    AnswerValue a;
    a.text_ = std::move(json_text);
    return a;
  }

  const std::string& text() const { return text_; }
  // The value parsed back (tests, and callers that need to look inside).
  Result<nlohmann::json> to_value() const;

  friend bool operator==(const AnswerValue& a, const AnswerValue& b) { return a.text_ == b.text_; }
  // Equal as JSON values (key order aside).
  friend bool operator==(const AnswerValue& a, const nlohmann::json& b);

 private:
  std::string text_;
};

using CommandAnswer = Result<AnswerValue>;

}  // namespace tolvex::command_registry
