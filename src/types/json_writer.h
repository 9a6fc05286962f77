#pragma once
// The text writer of both layouts. The file layout (pretty) puts every member
// and element on its own line, indented two spaces per level, with LF line
// breaks and no final line break; empty containers stay "{}" / "[]". The answer
// layout (compact) has no white space outside strings.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "types/json_io.h"

namespace tolvex::types {

class JsonWriter {
 public:
  explicit JsonWriter(JsonForm form);
  // Writes into `buffer`, cleared first: a caller that writes large texts
  // again and again keeps its capacity (take() gives it back).
  JsonWriter(JsonForm form, std::string buffer);

  JsonForm form() const { return form_; }

  void begin_object();
  void key(std::string_view key);
  void end_object();
  void begin_array();
  void end_array();

  void null_value();
  void bool_value(bool value);
  void int_value(std::int64_t value);
  void uint_value(std::uint64_t value);
  void f64_value(double value);  // non-finite values as null
  void string_value(std::string_view value);
  void json_value(const nlohmann::json& value);
  void json_value(const nlohmann::ordered_json& value);
  // A value that is already compact JSON text, written as it is.
  void raw_value(std::string_view json_text);

  std::string take() { return std::move(out_); }

 private:
  struct Frame {
    bool has_members = false;
  };
  template <class J>
  void any_json_value(const J& value);
  void before_value();
  void line_break(std::size_t depth);

  JsonForm form_;
  bool pretty_;
  bool after_key_ = false;
  std::vector<Frame> stack_;
  std::string out_;
};

// Appends value as a JSON string (quotes included): \" \\ \b \t \n \f \r,
// other control characters as \u00XX, everything else as its UTF-8 bytes.
void append_json_string(std::string& out, std::string_view value);

}  // namespace tolvex::types
