/*
 * Turns values into JSON text, building it in one string that the caller takes at the end. Each
 * value call first goes through before_value(), which decides from a stack of open containers
 * whether a comma, a line break or nothing comes first, and then appends its own text. A key
 * writes its own separator and raises a flag so that its value follows directly. Begin and end
 * calls must pair up, since each end pops the frame its begin pushed. Whole parsed JSON trees are
 * walked recursively through these same calls.
 */
#include "types/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/unicode.h"

namespace tolvex::types {

namespace {

// The unsigned loop variable matters: with a signed char, bytes from 0x80 up would be negative and
// pass as ASCII. An empty string counts as plain.
bool is_plain_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

// Splits the shortest scientific form into digits and a decimal exponent, then lays them out
// again. Exponents from -5 to 15 give plain notation, others an exponent without padding: 1e15
// becomes 1000000000000000.0, 1e16 becomes 1e+16, and 0.0000015 becomes 1.5e-6.
std::string format_f64(double value) {
  if (!std::isfinite(value)) return "null";
  // Zero is settled here, with its sign kept, because -0.0 == 0.0 would otherwise hide the
  // difference.
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
  // The shortest digits that read back as the same double, with their exponent.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  // The sign comes off before the search for 'e', so that digits holds nothing but digits and
  // e_pos fits the shortened view.
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The exponent text has a sign and at least two digits, such as "+02" or "-07"; atoi takes both
  // and drops the padding.
  int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  const int n = static_cast<int>(digits.size());

  std::string out;
  if (negative) out.push_back('-');
  if (exponent >= -5 && exponent <= 15) {
    // All digits lie left of the point: 1200 has digits "12" and exponent 3, so two zeros and ".0"
    // follow. The ".0" keeps whole doubles distinct from integers in the text.
    if (n <= exponent + 1) {
      out += digits;
      out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
      out += ".0";
    } else if (exponent >= 0) {
      // The point falls inside the digits: 123.45 has digits "12345" and exponent 2, so three
      // digits go before it.
      out += digits.substr(0, static_cast<std::size_t>(exponent + 1));
      out.push_back('.');
      out += digits.substr(static_cast<std::size_t>(exponent + 1));
    } else {
      // 0.00012 has exponent -4, so three zeros stand between the point and "12".
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
  } else {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    out += std::to_string(exponent < 0 ? -exponent : exponent);
  }
  return out;
}

void append_json_string(std::string& out, std::string_view value) {
  // Strings of this process should be UTF-8; one that is not is written with
  // U+FFFD in place of each bad sequence, so the output stays valid JSON.
  std::string repaired;
  // The ASCII scan spares most plain text the UTF-8 check. The repaired string is declared outside
  // this block because value views it until the function ends.
  if (!is_plain_ascii(value) && !unicode::is_valid_utf8(value)) {
    repaired = unicode::to_valid_utf8(value);
    value = repaired;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t start = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    // Bytes that need no escape are only passed over; they are copied in one run when an escape or
    // the end comes. For a"b the run "a" is copied at the quote, start moves to 2, and "b" follows
    // after the loop.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(value.substr(start, i - start));
    start = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(value.substr(start));
  out.push_back('"');
}

JsonWriter::JsonWriter(JsonForm form) : form_(form), pretty_(form == JsonForm::File) {
  out_.reserve(128);
}

JsonWriter::JsonWriter(JsonForm form, std::string buffer)
    : form_(form), pretty_(form == JsonForm::File), out_(std::move(buffer)) {
  out_.clear();
}

void JsonWriter::line_break(std::size_t depth) {
  out_.push_back('\n');
  out_.append(depth * 2, ' ');
}

// Must run exactly once before each value. After a key it only clears the flag, as key() has
// already written the separator; at top level it writes nothing.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Frame& frame = stack_.back();
  if (frame.has_members) out_.push_back(',');
  if (pretty_) line_break(stack_.size());
  frame.has_members = true;
}

void JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  stack_.push_back(Frame{});
}

// Needs an open object, since it reads the top frame unchecked, and exactly one value must follow
// before the next key or the end.
void JsonWriter::key(std::string_view key) {
  Frame& frame = stack_.back();
  if (frame.has_members) out_.push_back(',');
  if (pretty_) line_break(stack_.size());
  frame.has_members = true;
  append_json_string(out_, key);
  out_.push_back(':');
  if (pretty_) out_.push_back(' ');
  after_key_ = true;
}

void JsonWriter::end_object() {
  bool had_members = stack_.back().has_members;
  stack_.pop_back();
  // The frame is already popped, so the closing bracket lines up with the line that opened the
  // container. An empty container gets no break.
  if (had_members && pretty_) line_break(stack_.size());
  out_.push_back('}');
}

void JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  stack_.push_back(Frame{});
}

void JsonWriter::end_array() {
  bool had_members = stack_.back().has_members;
  stack_.pop_back();
  if (had_members && pretty_) line_break(stack_.size());
  out_.push_back(']');
}

void JsonWriter::null_value() {
  before_value();
  out_ += "null";
}

void JsonWriter::bool_value(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::int_value(std::int64_t value) {
  before_value();
  // The longest 64-bit integers take 20 characters, sign included, so to_chars cannot run out of
  // room.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), value);
  out_.append(buf, end);
}

void JsonWriter::uint_value(std::uint64_t value) {
  before_value();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), value);
  out_.append(buf, end);
}

void JsonWriter::f64_value(double value) {
  before_value();
  out_ += format_f64(value);
}

// The text is neither checked nor indented again, so in the file layout it stays on one line if it
// came that way.
void JsonWriter::raw_value(std::string_view json_text) {
  before_value();
  out_.append(json_text);
}

void JsonWriter::string_value(std::string_view value) {
  before_value();
  append_json_string(out_, value);
}

// One body serves both JSON types: object members come in the container's own iteration order,
// sorted by key for json and in insertion order for ordered_json. Each nesting level adds a level
// of recursion.
template <class J>
void JsonWriter::any_json_value(const J& value) {
  using value_t = nlohmann::json::value_t;
  switch (value.type()) {
    case value_t::null:
    case value_t::discarded: null_value(); return;
    case value_t::boolean: bool_value(value.template get<bool>()); return;
    case value_t::number_integer: int_value(value.template get<std::int64_t>()); return;
    case value_t::number_unsigned: uint_value(value.template get<std::uint64_t>()); return;
    case value_t::number_float: f64_value(value.template get<double>()); return;
    case value_t::string: string_value(value.template get_ref<const std::string&>()); return;
    case value_t::array:
      begin_array();
      for (const auto& element : value) any_json_value(element);
      end_array();
      return;
    case value_t::object:
      begin_object();
      for (auto it = value.begin(); it != value.end(); ++it) {
        key(it.key());
        any_json_value(it.value());
      }
      end_object();
      return;
    case value_t::binary:
      begin_array();
      // Binary data becomes an array of numbers from 0 to 255; its subtype is not written.
      for (std::uint8_t byte : value.get_binary()) uint_value(byte);
      end_array();
      return;
  }
}

void JsonWriter::json_value(const nlohmann::json& value) { any_json_value(value); }
void JsonWriter::json_value(const nlohmann::ordered_json& value) { any_json_value(value); }

std::string write_json(const nlohmann::json& value, JsonForm form) {
  JsonWriter writer(form);
  writer.json_value(value);
  return writer.take();
}

std::string write_json(const nlohmann::ordered_json& value, JsonForm form) {
  JsonWriter writer(form);
  writer.json_value(value);
  return writer.take();
}

}  // namespace tolvex::types
