#include "bin/tolvex_daemon/server/rpc_params.h"

#include <nlohmann/json.hpp>

#include "types/json_io.h"

namespace tolvex::daemon::rpc_params {

using nlohmann::json;

namespace {

std::string quoted(std::string_view key) { return "`" + std::string(key) + "`"; }

// Puts a field whose read failed half-way back to nothing.
void clear(const types::Codec& codec, void* slot) {
  if (codec.is_none) static_cast<const types::detail::OptionalOps*>(codec.ops)->reset(slot);
  if (codec.is_empty) static_cast<const types::detail::ListOps*>(codec.ops)->clear(slot);
}


// The field's value under its key or, when that is absent, under an alias.
const json* find_value(const json& params, const types::FieldSchema& field) {
  if (!params.is_object()) return nullptr;
  for (std::string_view key : {field.key, field.aliases[0], field.aliases[1]}) {
    if (key.empty()) continue;
    if (auto it = params.find(key); it != params.end()) return &*it;
  }
  return nullptr;
}

}  // namespace

Status ParamsReader::read(const types::FieldSchema& field, void* slot) const {
  const types::Codec& codec = field.codec();
  const bool required = field.presence == types::Presence::Required;
  const json* value = find_value(params_, field);
  using types::ParamRule;
  switch (field.param_rule) {
    case ParamRule::Whole: {
      static const json null_value;
      auto read = types::detail::read_value(codec, value ? *value : null_value, slot);
      if (!read) return Err(std::string(field.param_text) + read.error());
      return {};
    }
    case ParamRule::Given: {
      if (!value) {
        if (required) return Err(std::string(field.param_text) + "missing field " + quoted(field.key));
        return {};
      }
      const types::Codec& inner = codec.is_none ? *codec.element : codec;
      void* target =
          codec.is_none ? static_cast<const types::detail::OptionalOps*>(codec.ops)->emplace(slot) : slot;
      if (auto read = types::detail::read_value(inner, *value, target); !read) {
        clear(codec, slot);
        return Err(std::string(field.param_text) + read.error());
      }
      return {};
    }
    case ParamRule::Raw:
      if (value && codec.read_value(codec, *value, slot)) return {};
      if (!field.param_text.empty()) return Err(std::string(field.param_text));
      return Err("missing " + quoted(field.key));
    case ParamRule::Ranged:
      if (value && value->is_number_unsigned() && !codec.read_value(codec, *value, slot)) {
        clear(codec, slot);
        return Err("invalid " + quoted(field.key));
      }
      break;
    case ParamRule::Typed:
      if (value && !value->is_null() && !codec.read_value(codec, *value, slot)) {
        clear(codec, slot);
        return Err("missing or invalid " + quoted(field.key));
      }
      break;
    case ParamRule::Named:
    case ParamRule::Plain: break;
  }
  if (value && codec.read_value(codec, *value, slot)) return {};
  if (!required) {
    if (value) clear(codec, slot);
    return {};
  }
  if (!params_.is_object() || codec.is_empty) return Err("missing " + quoted(field.key));
  if (field.param_rule == ParamRule::Named && value && value->is_string()) return Err("invalid " + quoted(field.key));
  return Err("missing or invalid " + quoted(field.key));
}

Status ParamsReader::read_whole(const types::RecordSchema& schema, void* record) const {
  if (!params_.is_array()) return command_registry::read_params(schema, *this, record);
  return types::detail::read_value(schema.codec(), params_, record);
}

}  // namespace tolvex::daemon::rpc_params
