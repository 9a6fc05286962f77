/*
 * Reads JSON text through one cursor, index_, that moves forward over the text, and builds the
 * failure messages for values of the wrong kind. Methods look ahead with skip_space and consume
 * with advance or next_char. A container is walked by calling has_next_element or next_key until
 * it reports the end, then close_array or close_object to consume the bracket. parse_any does this
 * recursively within a nesting budget, while skip_value passes over a value without building it.
 * Syntax failures take line and column from the cursor as they are raised; type failures get
 * theirs through with_position.
 */
#include "types/json_text_reader.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/unicode.h"
#include "types/json_io.h"

namespace tolvex::types {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// strtod bound to the C locale, so a process-wide setlocale cannot change the
// decimal point.
double strtod_c(const char* text) {
  // Created on the first call and kept for the life of the process, so later calls pay for no
  // locale setup.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return strtod_l(text, nullptr, c_locale);
}

// Picks the shortest UTF-8 form by range and puts six bits into each trailing byte. U+00E9 gives
// C3 A9: 0xE9 >> 6 is 3, which with 0xC0 makes C3, and the low bits 0x29 with 0x80 make A9.
// Surrogates are not tested here; parse_escape keeps them out.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Gives 0 to 15 for a hex digit in either case and -1 for anything else, which decode_hex_escape
// tests as negative.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}


}  // namespace

// ---- failure texts ----------------------------------------------------------

std::string found_text(const JsonNumber& n) {
  switch (n.kind) {
    case JsonNumber::Kind::Unsigned: return fmt::format("integer `{}`", n.u);
    case JsonNumber::Kind::Signed: return fmt::format("integer `{}`", n.i);
    // format_f64 keeps 1.0 as `1.0`, so the message cannot be mistaken for one about the integer
    // 1.
    case JsonNumber::Kind::Float: return fmt::format("floating point `{}`", format_f64(n.f));
  }
  return "number";
}

std::string found_string_text(std::string_view s) {
  std::string out = "string \"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string found_text(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", format_f64(v.get<double>()));
    case nlohmann::json::value_t::string: return found_string_text(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    // Takes in the library's remaining kinds, binary and discarded.
    default: return "byte array";
  }
}

// This builder and the ones below give a message without a position; with_position adds line and
// column from the cursor.
ReadError invalid_type(std::string_view found, std::string_view expected) {
  return ReadError{fmt::format("invalid type: {}, expected {}", found, expected)};
}
ReadError invalid_value(std::string_view found, std::string_view expected) {
  return ReadError{fmt::format("invalid value: {}, expected {}", found, expected)};
}
ReadError invalid_length(std::size_t length, std::string_view expected) {
  return ReadError{fmt::format("invalid length {}, expected {}", length, expected)};
}
ReadError missing_field(std::string_view key) { return ReadError{fmt::format("missing field `{}`", key)}; }
ReadError duplicate_field(std::string_view key) {
  return ReadError{fmt::format("duplicate field `{}`", key)};
}
// The wording follows count: one name stands alone, two are joined by "or", and three give "one of
// `a`, `b`, `c`". With count 0 names is not read, so it may be null.
ReadError unknown_variant(std::string_view variant, const std::string_view* names, std::size_t count) {
  std::string alternatives;
  if (count == 0) return ReadError{fmt::format("unknown variant `{}`, there are no variants", variant)};
  if (count == 1) {
    alternatives = fmt::format("`{}`", names[0]);
  } else if (count == 2) {
    alternatives = fmt::format("`{}` or `{}`", names[0], names[1]);
  } else {
    alternatives = "one of ";
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) alternatives += ", ";
      alternatives += fmt::format("`{}`", names[i]);
    }
  }
  return ReadError{fmt::format("unknown variant `{}`, expected {}", variant, alternatives)};
}

// ---- cursor -------------------------------------------------------------------

std::optional<char> TextReader::skip_space() {
  while (index_ < text_.size()) {
    char c = text_[index_];
    // The character returned is not consumed, so a caller can test it and then advance. An empty
    // result means the end of the text.
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
    ++index_;
  }
  return std::nullopt;
}

std::optional<char> TextReader::peek() const {
  if (index_ < text_.size()) return text_[index_];
  return std::nullopt;
}

// Lets the number scanners test the next character without handling the end apart: '\0' is no
// digit, point, sign or exponent letter, so their loops stop on it.
char TextReader::peek_or_null() const { return index_ < text_.size() ? text_[index_] : '\0'; }

std::optional<char> TextReader::next_char() {
  if (index_ < text_.size()) return text_[index_++];
  return std::nullopt;
}

TextReader::Position TextReader::position_of(std::size_t index) const {
  std::size_t line = 1;
  std::size_t start = 0;
  for (std::size_t k = 0; k < index; ++k) {
    if (text_[k] == '\n') {
      ++line;
      start = k + 1;
    }
  }
  return {line, index - start};
}

// Suits failures found after the bad character was consumed: index_ is already past it, so the
// column is that character's place counted from 1.
ReadError TextReader::error(std::string message) const {
  Position p = position_of(index_);
  return ReadError{std::move(message), p.line, p.column};
}

// Suits failures found by peeking: it counts one byte further to include the unread character, so
// the column again names that character from 1. At the end of the text min keeps the index within
// bounds.
ReadError TextReader::error_here(std::string message) const {
  Position p = position_of(std::min(index_ + 1, text_.size()));
  return ReadError{std::move(message), p.line, p.column};
}

// Keeps a position that was set closer to the cause and fills in the cursor's place when line is
// 0. Call it before the cursor moves on, or the position drifts away from the value.
ReadError TextReader::with_position(ReadError e) const {
  if (e.line == 0) {
    Position p = position_of(index_);
    e.line = p.line;
    e.column = p.column;
  }
  return e;
}

// Fails when the budget reaches 0, so a remaining budget of 3 admits two nested containers and
// refuses the third. A successful call must be matched by leave(), or siblings would use up the
// budget as if they were nested.
bool TextReader::enter() {
  --remaining_depth_;
  return remaining_depth_ != 0;
}

// Names what stands at the cursor in place of the expected kind. Scalars are read to their end
// first, so a broken one such as `nul` gives its syntax failure instead of a type failure.
ReadError TextReader::type_mismatch(std::string_view expected) {
  auto peek = skip_space();
  if (!peek) return error_here("EOF while parsing a value");
  ReadError e;
  switch (*peek) {
    case 'n': {
      advance();
      if (auto r = expect_literal("ull"); !r) return r.error();
      e = invalid_type("null", expected);
      break;
    }
    case 't': {
      advance();
      if (auto r = expect_literal("rue"); !r) return r.error();
      e = invalid_type("boolean `true`", expected);
      break;
    }
    case 'f': {
      advance();
      if (auto r = expect_literal("alse"); !r) return r.error();
      e = invalid_type("boolean `false`", expected);
      break;
    }
    case '-': {
      advance();
      auto n = parse_number(false);
      if (!n) return n.error();
      e = invalid_type(found_text(*n), expected);
      break;
    }
    case '"': {
      advance();
      auto s = parse_str();
      if (!s) return s.error();
      e = invalid_type(found_string_text(*s), expected);
      break;
    }
    // Containers are named without being consumed, so the position is the one just before the
    // bracket: column 0 if the text begins with it.
    case '[': e = invalid_type("sequence", expected); break;
    case '{': e = invalid_type("map", expected); break;
    default:
      if (is_digit(*peek)) {
        auto n = parse_number(true);
        if (!n) return n.error();
        e = invalid_type(found_text(*n), expected);
        break;
      }
      return error_here("expected value");
  }
  return with_position(std::move(e));
}

// Expects the first letter to be consumed already. What follows the literal is left to the next
// step: a whole text of `nullx` passes here and fails in end() as trailing characters.
ReadStatus TextReader::expect_literal(std::string_view rest) {
  for (char expected : rest) {
    auto c = next_char();
    if (!c) return read_failure(error("EOF while parsing a value"));
    if (*c != expected) return read_failure(error("expected ident"));
  }
  return {};
}

ReadStatus TextReader::expect_colon() {
  auto peek = skip_space();
  if (!peek) return read_failure(error_here("EOF while parsing an object"));
  if (*peek != ':') return read_failure(error_here("expected `:`"));
  advance();
  return {};
}

// ---- strings ------------------------------------------------------------------

std::expected<std::uint16_t, ReadError> TextReader::decode_hex_escape() {
  if (text_.size() - index_ < 4) {
    // With fewer than four bytes left the cursor jumps to the end, so the failure is reported
    // there.
    index_ = text_.size();
    return read_failure(error("EOF while parsing a string"));
  }
  std::uint16_t value = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    int h = hex_value(text_[index_ + k]);
    // A bad digit is noted and the loop goes on, so all four bytes are consumed and the position
    // lies after them.
    if (h < 0) ok = false;
    value = static_cast<std::uint16_t>((value << 4) | (h < 0 ? 0 : h));
  }
  index_ += 4;
  if (!ok) return read_failure(error("invalid escape"));
  return value;
}

ReadStatus TextReader::parse_escape(std::string& out) {
  auto c = next_char();
  if (!c) return read_failure(error("EOF while parsing a string"));
  switch (*c) {
    case '"': out.push_back('"'); return {};
    case '\\': out.push_back('\\'); return {};
    case '/': out.push_back('/'); return {};
    case 'b': out.push_back('\b'); return {};
    case 'f': out.push_back('\f'); return {};
    case 'n': out.push_back('\n'); return {};
    case 'r': out.push_back('\r'); return {};
    case 't': out.push_back('\t'); return {};
    case 'u': break;
    default: return read_failure(error("invalid escape"));
  }
  auto n1 = decode_hex_escape();
  if (!n1) return read_failure(n1.error());
  if (*n1 >= 0xDC00 && *n1 <= 0xDFFF) return read_failure(error("lone leading surrogate in hex escape"));
  if (*n1 < 0xD800 || *n1 > 0xDBFF) {
    append_utf8(out, *n1);
    return {};
  }
  auto c1 = next_char();
  if (!c1) return read_failure(error("EOF while parsing a string"));
  if (*c1 != '\\') return read_failure(error("unexpected end of hex escape"));
  auto c2 = next_char();
  if (!c2) return read_failure(error("EOF while parsing a string"));
  if (*c2 != 'u') return read_failure(error("unexpected end of hex escape"));
  auto n2 = decode_hex_escape();
  if (!n2) return read_failure(n2.error());
  if (*n2 < 0xDC00 || *n2 > 0xDFFF) return read_failure(error("lone leading surrogate in hex escape"));
  std::uint32_t cp = ((static_cast<std::uint32_t>(*n1 - 0xD800) << 10) | (*n2 - 0xDC00)) + 0x10000;
  if (cp > 0x10FFFF) return read_failure(error("invalid unicode code point"));
  append_utf8(out, cp);
  return {};
}

// Expects the opening quote to be consumed and leaves the cursor after the closing one. Plain
// bytes are copied in runs that begin at start. An escape ends the run and is decoded straight
// into out.
std::expected<std::string, ReadError> TextReader::parse_str() {
  std::string out;
  std::size_t start = index_;
  for (;;) {
    while (index_ < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[index_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++index_;
    }
    if (index_ == text_.size()) return read_failure(error("EOF while parsing a string"));
    char c = text_[index_];
    if (c == '"') {
      out.append(text_.substr(start, index_ - start));
      ++index_;
      // Checked on the finished string, because the scan above lets all bytes from 0x80 up
      // through.
      if (!unicode::is_valid_utf8(out)) return read_failure(error("invalid unicode code point"));
      return out;
    }
    if (c == '\\') {
      out.append(text_.substr(start, index_ - start));
      ++index_;
      if (auto r = parse_escape(out); !r) return read_failure(r.error());
      // The next run begins behind the escape; otherwise its raw characters would be copied as
      // well.
      start = index_;
      continue;
    }
    ++index_;
    return read_failure(error("control character (\\u0000-\\u001F) found while parsing a string"));
  }
}

// Tests that escapes are well formed but builds nothing, pairs no surrogates and does not validate
// UTF-8. A skipped string may therefore pass where parse_str would refuse it.
ReadStatus TextReader::skip_string() {
  for (;;) {
    while (index_ < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[index_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++index_;
    }
    if (index_ == text_.size()) return read_failure(error("EOF while parsing a string"));
    char c = text_[index_];
    if (c == '"') {
      ++index_;
      return {};
    }
    if (c == '\\') {
      ++index_;
      auto e = next_char();
      if (!e) return read_failure(error("EOF while parsing a string"));
      switch (*e) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
        case 'u':
          if (auto h = decode_hex_escape(); !h) return read_failure(h.error());
          break;
        default: return read_failure(error("invalid escape"));
      }
      continue;
    }
    return read_failure(error("control character (\\u0000-\\u001F) found while parsing a string"));
  }
}

// ---- numbers ------------------------------------------------------------------

std::expected<JsonNumber, ReadError> TextReader::parse_number(bool positive) {
  // With positive false the caller has consumed the minus sign, so start marks the first digit and
  // the sign is applied at the end.
  std::size_t start = index_;
  auto first = next_char();
  if (!first) return read_failure(error("EOF while parsing a value"));
  if (*first == '0') {
    // A leading zero must be the whole integer part: `0.5` goes on, `01` is refused at the 1.
    if (is_digit(peek_or_null())) return read_failure(error_here("invalid number"));
  } else if (*first >= '1' && *first <= '9') {
    while (is_digit(peek_or_null())) advance();
  } else {
    return read_failure(error("invalid number"));
  }
  std::size_t int_end = index_;
  bool is_float = false;
  if (peek_or_null() == '.') {
    is_float = true;
    advance();
    bool any = false;
    while (is_digit(peek_or_null())) {
      advance();
      any = true;
    }
    // A point needs a digit behind it: `1.` at the end of the text is an EOF failure, `1.x` an
    // invalid number.
    if (!any) {
      if (peek()) return read_failure(error_here("invalid number"));
      return read_failure(error_here("EOF while parsing a value"));
    }
  }
  char e = peek_or_null();
  if (e == 'e' || e == 'E') {
    is_float = true;
    advance();
    char sign = peek_or_null();
    if (sign == '+' || sign == '-') advance();
    auto d = next_char();
    if (!d) return read_failure(error("EOF while parsing a value"));
    if (!is_digit(*d)) return read_failure(error("invalid number"));
    while (is_digit(peek_or_null())) advance();
  }
  JsonNumber n;
  if (!is_float) {
    std::uint64_t value = 0;
    bool overflow = false;
    for (std::size_t k = start; k < int_end; ++k) {
      std::uint64_t digit = static_cast<std::uint64_t>(text_[k] - '0');
      // Tests before multiplying, so value cannot wrap. At 1844674407370955161 a next digit 5
      // still fits and gives the largest 64-bit value, while 6 lowers the limit to
      // 1844674407370955160 and counts as overflow. Such an integer is then read as a float.
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        overflow = true;
        break;
      }
      value = value * 10 + digit;
    }
    if (!overflow) {
      if (positive) {
        n.kind = JsonNumber::Kind::Unsigned;
        n.u = value;
        return n;
      }
      if (value == 0) {
        n.kind = JsonNumber::Kind::Unsigned;
        n.u = 0;
        return n;
      }
      // The negative range reaches one further than the positive, so a magnitude of
      // 9223372036854775808 still fits. Anything larger falls through to the float path.
      if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        n.kind = JsonNumber::Kind::Signed;
        // Negates in unsigned arithmetic, where wrapping is defined; negating the smallest signed
        // value's magnitude as a signed number would overflow.
        n.i = static_cast<std::int64_t>(0 - value);
        return n;
      }
    }
  }
  // strtod needs a terminated string, and the number is followed directly by the rest of the text,
  // hence the copy.
  std::string lexeme(text_.substr(start, index_ - start));
  double f = strtod_c(lexeme.c_str());
  // `1e400` becomes infinity and is refused. A number too small for a double is not refused and
  // rounds towards zero.
  if (std::isinf(f)) return read_failure(error("number out of range"));
  n.kind = JsonNumber::Kind::Float;
  n.f = positive ? f : -f;
  return n;
}

ReadStatus TextReader::skip_number() {
  // Same grammar as parse_number, without building a value.
  auto first = next_char();
  // A minus sign must be consumed before the call. Since no value is built, no range is checked:
  // `1e400` can be skipped although parse_number refuses it.
  if (first && *first == '0') {
    if (is_digit(peek_or_null())) return read_failure(error_here("invalid number"));
  } else if (first && *first >= '1' && *first <= '9') {
    while (is_digit(peek_or_null())) advance();
  } else {
    return read_failure(error("invalid number"));
  }
  if (peek_or_null() == '.') {
    advance();
    bool any = false;
    while (is_digit(peek_or_null())) {
      advance();
      any = true;
    }
    if (!any) return read_failure(error_here("invalid number"));
  }
  char e = peek_or_null();
  if (e == 'e' || e == 'E') {
    advance();
    char sign = peek_or_null();
    if (sign == '+' || sign == '-') advance();
    auto d = next_char();
    if (!d || !is_digit(*d)) return read_failure(error("invalid number"));
    while (is_digit(peek_or_null())) advance();
  }
  return {};
}

// ---- containers ---------------------------------------------------------------

std::expected<bool, ReadError> TextReader::has_next_element(bool& first) {
  // A false result leaves the `]` in place for close_array. The caller owns first, sets it true
  // before the first call and passes the same variable each time.
  auto peek = skip_space();
  if (!peek) return read_failure(error_here("EOF while parsing a list"));
  if (*peek == ']') return false;
  // No comma is due before the first element, so the cursor stays on whatever comes; a stray comma
  // then fails when the element is read.
  if (first) {
    first = false;
    return true;
  }
  if (*peek == ',') {
    advance();
    // Looks past the comma so that `[1,]` is reported as a trailing comma and not as a missing
    // value.
    auto next = skip_space();
    if (!next) return read_failure(error_here("EOF while parsing a value"));
    if (*next == ']') return read_failure(error_here("trailing comma"));
    return true;
  }
  return read_failure(error_here("expected `,` or `]`"));
}

std::expected<std::optional<std::string>, ReadError> TextReader::next_key(bool& first) {
  auto peek = skip_space();
  if (!peek) return read_failure(error_here("EOF while parsing an object"));
  // An empty optional means the end of the object, with the `}` left for close_object. This is
  // distinct from the key "", which comes back as an empty string.
  if (*peek == '}') return std::optional<std::string>();
  // A comma counts as a separator once a member has been read. In `{,` first is still true, so the
  // comma is left there and fails below as a key that is not a string.
  if (*peek == ',' && !first) {
    advance();
    peek = skip_space();
  } else if (first) {
    first = false;
  } else {
    return read_failure(error_here("expected `,` or `}`"));
  }
  if (!peek) return read_failure(error_here("EOF while parsing a value"));
  if (*peek == '"') {
    advance();
    auto key = parse_str();
    if (!key) return read_failure(key.error());
    return std::optional<std::string>(std::move(*key));
  }
  if (*peek == '}') return read_failure(error_here("trailing comma"));
  return read_failure(error_here("key must be a string"));
}

// Consumes the `]` that has_next_element left. It also catches a caller that stopped early: after
// two elements of `[1,2,3]` it meets the comma, then the 3, and reports trailing characters.
ReadStatus TextReader::close_array() {
  auto peek = skip_space();
  if (!peek) return read_failure(error_here("EOF while parsing a list"));
  if (*peek == ']') {
    advance();
    return {};
  }
  if (*peek == ',') {
    advance();
    auto next = skip_space();
    if (next && *next == ']') return read_failure(error_here("trailing comma"));
    return read_failure(error_here("trailing characters"));
  }
  return read_failure(error_here("trailing characters"));
}

// Consumes the `}` that next_key left; a comma or anything else at this point is a failure.
ReadStatus TextReader::close_object() {
  auto peek = skip_space();
  if (!peek) return read_failure(error_here("EOF while parsing an object"));
  if (*peek == '}') {
    advance();
    return {};
  }
  if (*peek == ',') return read_failure(error_here("trailing comma"));
  return read_failure(error_here("trailing characters"));
}

// To be called once the outermost value is read; white space may follow it, anything else may not.
ReadStatus TextReader::end() {
  if (skip_space()) return read_failure(error_here("trailing characters"));
  return {};
}

ReadStatus TextReader::skip_value() {
  // Iterative, with an explicit stack of open containers, so that skipped
  // values cost no nesting budget and no native stack.
  std::string frames;
  // Each round skips one scalar or opens one container, then closes what ends and steps to the
  // next value. In `[1,{"a":2}]` frames is "[" while 1 is read and "[{" while 2 is read; the last
  // two brackets then empty it and the call returns.
  for (;;) {
    auto peek = skip_space();
    if (!peek) return read_failure(error_here("EOF while parsing a value"));
    char opened = 0;
    switch (*peek) {
      case 'n': advance(); if (auto r = expect_literal("ull"); !r) return r; break;
      case 't': advance(); if (auto r = expect_literal("rue"); !r) return r; break;
      case 'f': advance(); if (auto r = expect_literal("alse"); !r) return r; break;
      case '-': advance(); if (auto r = skip_number(); !r) return r; break;
      case '"': advance(); if (auto r = skip_string(); !r) return r; break;
      case '[':
      case '{':
        opened = *peek;
        advance();
        break;
      default:
        if (is_digit(*peek)) {
          if (auto r = skip_number(); !r) return r;
          break;
        }
        return read_failure(error_here("expected value"));
    }
    bool accept_comma;
    char frame;
    // A container just opened takes no comma yet, though it may close at once, as in `[]`. After a
    // finished value the enclosing container is taken off the stack and may go on with a comma or
    // close.
    if (opened) {
      accept_comma = false;
      frame = opened;
    } else if (frames.empty()) {
      return {};
    } else {
      accept_comma = true;
      frame = frames.back();
      frames.pop_back();
    }
    // Close every container that ends here.
    for (;;) {
      auto next = skip_space();
      if (!next) {
        return read_failure(error_here(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object"));
      }
      if (*next == ',' && accept_comma) {
        advance();
        break;
      }
      if ((*next == ']' && frame == '[') || (*next == '}' && frame == '{')) {
        advance();
        // The closed container was the value asked for if nothing encloses it. Otherwise it counts
        // as a finished value of its parent, which may itself end here.
        if (frames.empty()) return {};
        frame = frames.back();
        frames.pop_back();
        accept_comma = true;
        continue;
      }
      if (accept_comma) {
        return read_failure(error_here(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
      }
      break;
    }
    // Inside an object the key and colon are consumed here, so that the next round starts at the
    // member's value. Keys are not compared, so duplicates pass.
    if (frame == '{') {
      auto q = skip_space();
      if (!q) return read_failure(error_here("EOF while parsing an object"));
      if (*q != '"') return read_failure(error_here("key must be a string"));
      advance();
      if (auto r = skip_string(); !r) return r;
      auto colon = skip_space();
      if (!colon) return read_failure(error_here("EOF while parsing an object"));
      if (*colon != ':') return read_failure(error_here("expected `:`"));
      advance();
    }
    // Puts the container back while its next value is skipped; the round above takes it off again.
    frames.push_back(frame);
  }
}

// Writes into out as it goes, so after a failure out may hold part of an array or object and
// should not be used.
ReadStatus TextReader::parse_any(nlohmann::json& out) {
  auto peek = skip_space();
  if (!peek) return read_failure(error_here("EOF while parsing a value"));
  ReadStatus ret;
  switch (*peek) {
    case 'n':
      advance();
      if (auto r = expect_literal("ull"); !r) return r;
      out = nullptr;
      return {};
    case 't':
      advance();
      if (auto r = expect_literal("rue"); !r) return r;
      out = true;
      return {};
    case 'f':
      advance();
      if (auto r = expect_literal("alse"); !r) return r;
      out = false;
      return {};
    case '"': {
      advance();
      auto s = parse_str();
      if (!s) return read_failure(s.error());
      out = std::move(*s);
      return {};
    }
    case '[': {
      // Tested before the bracket is consumed, so the failure points at the bracket that went too
      // deep.
      if (!enter()) return read_failure(error_here("recursion limit exceeded"));
      advance();
      out = nlohmann::json::array();
      bool first = true;
      for (;;) {
        auto has = has_next_element(first);
        if (!has) {
          ret = read_failure(has.error());
          break;
        }
        if (!*has) break;
        nlohmann::json element;
        if (auto r = parse_any(element); !r) {
          ret = r;
          break;
        }
        out.push_back(std::move(element));
      }
      // Reached on success and on failure alike, since the loop leaves by break and not by return;
      // the budget is restored either way.
      leave();
      auto end = close_array();
      // Closing is tried even after a failed element, but its failure is kept only if there was
      // none before, so the first cause is reported.
      if (ret && !end) ret = end;
      break;
    }
    case '{': {
      if (!enter()) return read_failure(error_here("recursion limit exceeded"));
      advance();
      out = nlohmann::json::object();
      bool first = true;
      for (;;) {
        auto key = next_key(first);
        if (!key) {
          ret = read_failure(key.error());
          break;
        }
        if (!*key) break;
        if (auto r = expect_colon(); !r) {
          ret = r;
          break;
        }
        nlohmann::json value;
        if (auto r = parse_any(value); !r) {
          ret = r;
          break;
        }
        // Assigning through operator[] replaces an earlier value, so `{"a":1,"a":2}` gives 2; an
        // insert would keep the 1.
        out[std::move(**key)] = std::move(value);
      }
      leave();
      auto end = close_object();
      if (ret && !end) ret = end;
      break;
    }
    default: {
      if (*peek == '-' || is_digit(*peek)) {
        bool positive = *peek != '-';
        if (!positive) advance();
        auto n = parse_number(positive);
        if (!n) return read_failure(n.error());
        // Stores each kind as its own C++ type, so the library's value still tells integers from
        // floats when found_text names it.
        switch (n->kind) {
          case JsonNumber::Kind::Unsigned: out = n->u; break;
          case JsonNumber::Kind::Signed: out = n->i; break;
          case JsonNumber::Kind::Float: out = n->f; break;
        }
        return {};
      }
      return read_failure(error_here("expected value"));
    }
  }
  // Failures from nested values already carry a position and pass unchanged.
  if (!ret) return read_failure(with_position(ret.error()));
  return {};
}

}  // namespace tolvex::types
