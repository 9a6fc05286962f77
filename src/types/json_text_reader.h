#pragma once
// The text reader: a cursor over one JSON text that reads values token
// by token and produces the system's failure texts with line and byte-column
// positions. Codecs drive it; custom codecs of other modules may use it too.
//
// Positions: error() points at the last byte consumed, error_here() at the
// next one; with_position() gives a positionless error the position of error().

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "types/json_codec.h"

namespace tolvex::types {

// A JSON number as the reader met it: an integer that fits in 64 bits, or a double.
struct JsonNumber {
  enum class Kind : std::uint8_t { Unsigned, Signed, Float } kind = Kind::Unsigned;
  std::uint64_t u = 0;  // Unsigned
  std::int64_t i = 0;   // Signed (always negative)
  double f = 0.0;       // Float
};

// The {found} text of failure messages for a met value.
std::string found_text(const JsonNumber& number);
std::string found_text(const nlohmann::json& value);
std::string found_string_text(std::string_view s);  // `string "…"`

// "invalid type: {found}, expected {expected}" and friends (no position).
ReadError invalid_type(std::string_view found, std::string_view expected);
ReadError invalid_value(std::string_view found, std::string_view expected);
ReadError invalid_length(std::size_t length, std::string_view expected);
ReadError missing_field(std::string_view key);
ReadError duplicate_field(std::string_view key);
ReadError unknown_variant(std::string_view variant, const std::string_view* names, std::size_t count);

class TextReader {
 public:
  static constexpr int kNestingBudget = 128;

  explicit TextReader(std::string_view text) : text_(text) {}

  // Skips white space and returns the next byte without consuming it.
  std::optional<char> skip_space();
  std::optional<char> peek() const;
  char peek_or_null() const;
  void advance() { ++index_; }
  std::optional<char> next_char();

  ReadError error(std::string message) const;
  ReadError error_here(std::string message) const;
  ReadError with_position(ReadError error) const;

  // The invalid-type error for whatever value comes next, consuming scalars so
  // that the position follows them.
  ReadError type_mismatch(std::string_view expected);

  // One unit of the nesting budget for an array or object about to be entered;
  // false (and the caller fails with "recursion limit exceeded") when spent.
  bool enter();
  void leave() { ++remaining_depth_; }

  ReadStatus expect_literal(std::string_view rest);
  ReadStatus expect_colon();
  // After the opening quote: the decoded string.
  std::expected<std::string, ReadError> parse_str();
  // After an optional '-' was eaten.
  std::expected<JsonNumber, ReadError> parse_number(bool positive);
  // Array iteration: whether another element follows (consumes the comma).
  std::expected<bool, ReadError> has_next_element(bool& first);
  // Object iteration: the next key, or none at the closing brace.
  std::expected<std::optional<std::string>, ReadError> next_key(bool& first);
  ReadStatus close_array();
  ReadStatus close_object();
  // Skips one well-formed value; does not spend the nesting budget.
  ReadStatus skip_value();
  // Reads any value into a parsed JSON value (spends the budget).
  ReadStatus parse_any(nlohmann::json& out);
  // Only white space may follow the top-level value.
  ReadStatus end();

  std::size_t index() const { return index_; }

 private:
  struct Position {
    std::size_t line;
    std::size_t column;
  };
  Position position_of(std::size_t index) const;
  ReadStatus parse_escape(std::string& out);
  std::expected<std::uint16_t, ReadError> decode_hex_escape();
  ReadStatus skip_string();
  ReadStatus skip_number();

  std::string_view text_;
  std::size_t index_ = 0;
  int remaining_depth_ = kNestingBudget;
};

}  // namespace tolvex::types
