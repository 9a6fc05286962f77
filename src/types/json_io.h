#pragma once
// Reading and writing JSON-capable values (records, lists of records, strings,
// numbers, enumerations, free JSON values) by the system's rules.
//
// Readers:
//   record_from_json_text<T>(text)       whole JSON text; failure texts end with
//                                        " at line L column C"
//   record_from_json_value<T>(value)     a parsed value; no position
//   record_from_argument<T>(command, key, args)
//                                        a command argument; failures read
//                                        "invalid args `key` for command `cmd`: …"
//   optional_argument<T>(command, key, args)
//                                        the same for an optional parameter: a
//                                        missing key and null both give none
//                                        (record_from_argument<std::optional<T>>
//                                        behaves the same)
// Writers:
//   to_file_form(v)     pretty text, two-space indent, secrets as null
//   to_answer_form(v)   compact text
//   to_parsed_value(v)  an nlohmann::json (objects keep keys in byte order)
//
// All of them take any T with a codec (types/json_codec.h), so
// std::vector<WorkspaceEntry> reads and writes the same way as one record.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::types {

// A command's arguments as the shell delivered them: a parsed JSON value, or
// raw bytes (which no JSON parameter can be read from).
class CommandArgs {
 public:
  CommandArgs(const nlohmann::json& value) : value_(&value) {}  // NOLINT: implicit on purpose
  static CommandArgs raw_bytes() { return CommandArgs(); }

  bool is_raw_bytes() const { return value_ == nullptr; }
  const nlohmann::json* value() const { return value_; }

 private:
  CommandArgs() = default;
  const nlohmann::json* value_ = nullptr;
};

// Text layouts of the writers.
enum class JsonForm : std::uint8_t {
  File,    // pretty, two-space indent, LF, no final line break; secret fields as null
  Answer,  // compact: no white space outside strings
};

namespace detail {
Status read_text(const Codec& codec, std::string_view text, void* out);
Status read_value(const Codec& codec, const nlohmann::json& value, void* out);
// Reads a command parameter. With `optional`, a missing key or null leaves
// *present false and succeeds.
Status read_argument(const Codec& codec, std::string_view command, std::string_view key,
                     const CommandArgs& args, bool optional, bool* present, void* out);
std::string write_text(const Codec& codec, const void* in, JsonForm form);
std::string write_run_text(const Codec& element, const void* first, std::size_t stride, std::size_t count,
                           JsonForm form);
void write_value(const Codec& codec, const void* in, nlohmann::json& out);
}  // namespace detail

template <class T>
Result<T> record_from_json_text(std::string_view text) {
  T out{};
  TRY(detail::read_text(codec_of<T>(), text, &out));
  return out;
}

template <class T>
Result<T> record_from_json_value(const nlohmann::json& value) {
  T out{};
  TRY(detail::read_value(codec_of<T>(), value, &out));
  return out;
}

template <class T>
Result<T> record_from_argument(std::string_view command, std::string_view key,
                               const CommandArgs& args) {
  T out{};
  bool present = false;
  TRY(detail::read_argument(codec_of<T>(), command, key, args, false, &present, &out));
  return out;
}

template <class T>
Result<std::optional<T>> optional_argument(std::string_view command, std::string_view key,
                                           const CommandArgs& args) {
  T out{};
  bool present = false;
  TRY(detail::read_argument(codec_of<T>(), command, key, args, true, &present, &out));
  if (!present) return std::optional<T>();
  return std::optional<T>(std::move(out));
}

template <class T>
std::string to_file_form(const T& value) {
  return detail::write_text(codec_of<T>(), &value, JsonForm::File);
}

template <class T>
std::string to_answer_form(const T& value) {
  return detail::write_text(codec_of<T>(), &value, JsonForm::Answer);
}

// A borrowed run of values, written as the JSON array a vector of them gives.
template <class T>
std::string to_file_form(std::span<const T> items) {
  return detail::write_run_text(codec_of<T>(), items.data(), sizeof(T), items.size(), JsonForm::File);
}
template <class T>
std::string to_answer_form(std::span<const T> items) {
  return detail::write_run_text(codec_of<T>(), items.data(), sizeof(T), items.size(), JsonForm::Answer);
}

// J defaults to nlohmann::json; it is a parameter only so that this header
// needs no more than json_fwd.hpp (the caller includes the full header).
template <class T, class J = nlohmann::json>
J to_parsed_value(const T& value) {
  J out;
  detail::write_value(codec_of<T>(), &value, out);
  return out;
}

// ---- Free JSON values ------------------------------------------------------

// Parses any JSON text into a value with the text reader's failure texts and
// positions and its nesting budget (a key given twice keeps the last value).
Result<nlohmann::json> parse_json_text(std::string_view text);

// Writes a parsed value in either layout (object members in the value's order:
// byte order for json, insertion order for ordered_json; floats and strings as
// every writer of the system writes them).
std::string write_json(const nlohmann::json& value, JsonForm form);
std::string write_json(const nlohmann::ordered_json& value, JsonForm form);

// "invalid args `key` for command `command`: cause", the answer of a command
// whose parameter could not be read (for checks a handler makes on its own).
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view cause);

// The float text of the writers: "1.0", "1.25", "1e-6", "1e+16"; non-finite
// values give "null".
std::string format_f64(double value);

}  // namespace tolvex::types

