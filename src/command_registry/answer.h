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

// An answer whose shape is T's, written already: a T written by the record
// layer (now or earlier), or the daemon's answer to the same function passed
// on unchanged.
// A binding that answers AnswerOf<T> is typed as T for the walkers of the
// bindings (the front end's generated types) and sends the text as it is.
//
//   if (remote.on()) return AnswerOf<Summary>::passed_on(TRY(remote.call("list", params)));
//   return AnswerOf<Summary>(TRY(list_local()));
template <class T>
class AnswerOf {
 public:
  AnswerOf(const T& value) : value_(AnswerValue::of(value)) {}  // NOLINT: implicit on purpose
  static AnswerOf passed_on(const nlohmann::json& answer) { return AnswerOf(AnswerValue(answer)); }
  // Text the record layer wrote from a T earlier (a kept answer given again).
  static AnswerOf written(std::string json_text) { return AnswerOf(AnswerValue::raw(std::move(json_text))); }

  const AnswerValue& value() const { return value_; }

 private:
  explicit AnswerOf(AnswerValue value) : value_(std::move(value)) {}
  AnswerValue value_;
};

template <class>
inline constexpr bool is_answer_of = false;
template <class T>
inline constexpr bool is_answer_of<AnswerOf<T>> = true;

}  // namespace tolvex::command_registry
