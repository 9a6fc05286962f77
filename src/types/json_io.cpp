/*
 * Connects codecs to whole read and write operations. A text read runs the codec over a
 * TextReader, checks that nothing follows the value and puts the position into the failure
 * message, while a read from a parsed value reports the message alone. An argument read first
 * looks up the member under its key and wraps a failure in text naming key and command. Writers
 * run a codec over a JsonWriter and take the finished text. Values pass as untyped pointers, so
 * each must point to the type its codec handles.
 */
#include "types/json_io.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "types/json_text_reader.h"
#include "types/json_writer.h"

namespace tolvex::types {

namespace {

std::string with_position(const ReadError& e) {
  if (e.line == 0) return e.message;
  return fmt::format("{} at line {} column {}", e.message, e.line, e.column);
}

std::string argument_error(std::string_view command, std::string_view key, std::string_view cause) {
  return invalid_args_text(command, key, cause);
}

}  // namespace

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view cause) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause);
}

namespace detail {

Status read_text(const Codec& codec, std::string_view text, void* out) {
  TextReader reader(text);
  ReadStatus status = codec.read_text(codec, reader, out);
  // The end check runs after a successful read, so trailing text cannot replace the first failure.
  if (status) status = reader.end();
  if (!status) return Err(with_position(reader.with_position(status.error())));
  return {};
}

Status read_value(const Codec& codec, const nlohmann::json& value, void* out) {
  if (auto status = codec.read_value(codec, value, out); !status) return Err(status.error().message);
  return {};
}

Status read_argument(const Codec& codec, std::string_view command, std::string_view key,
                     const CommandArgs& args, bool optional, bool* present, void* out) {
  *present = false;
  if (args.is_raw_bytes()) {
    return Err(argument_error(
        command, key,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                    command, key)));
  }
  const nlohmann::json& value = *args.value();
  const nlohmann::json* member = nullptr;
  // Arguments that are not an object leave member null and so end up as a missing key.
  if (value.is_object()) {
    auto it = value.find(key);
    if (it != value.end()) member = &*it;
  }
  // An optional parameter, or one whose type is itself optional, is none when
  // its key is missing or null.
  const bool optional_type = codec.is_none != nullptr;
  // Null for a non-optional parameter goes on to the codec, which accepts or refuses it. On the
  // early success out stays untouched.
  if (member == nullptr || (optional && member->is_null())) {
    if (optional || optional_type) return {};
    return Err(argument_error(command, key, fmt::format("command {} missing required key {}", command, key)));
  }
  if (auto status = codec.read_value(codec, *member, out); !status) {
    return Err(argument_error(command, key, status.error().message));
  }
  *present = true;
  return {};
}

std::string write_text(const Codec& codec, const void* in, JsonForm form) {
  JsonWriter writer(form);
  codec.write(codec, writer, in);
  return writer.take();
}

std::string write_run_text(const Codec& element, const void* first, std::size_t stride, std::size_t count,
                           JsonForm form) {
  JsonWriter writer(form);
  writer.begin_array();
  const auto* bytes = static_cast<const unsigned char*>(first);
  // Steps in bytes because the element type is unknown here: with stride 24, element 2 starts at
  // byte 48.
  for (std::size_t i = 0; i < count; ++i) element.write(element, writer, bytes + i * stride);
  writer.end_array();
  return writer.take();
}

void write_value(const Codec& codec, const void* in, nlohmann::json& out) { codec.to_value(codec, in, out); }

}  // namespace detail

Result<nlohmann::json> parse_json_text(std::string_view text) {
  TextReader reader(text);
  nlohmann::json value;
  ReadStatus status = reader.parse_any(value);
  if (status) status = reader.end();
  if (!status) return Err(with_position(reader.with_position(status.error())));
  return value;
}

}  // namespace tolvex::types
