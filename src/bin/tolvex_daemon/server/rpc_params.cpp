#include "bin/tolvex_daemon/server/rpc_params.h"

#include <nlohmann/json.hpp>

namespace tolvex::daemon::rpc_params {

using nlohmann::json;

namespace {

std::string quoted(std::string_view key) { return "`" + std::string(key) + "`"; }

// Puts a field whose read failed half-way back to nothing.
void clear(const types::Codec& codec, void* slot) {
  if (codec.is_none) static_cast<const types::detail::OptionalOps*>(codec.ops)->reset(slot);
  if (codec.is_empty) static_cast<const types::detail::ListOps*>(codec.ops)->clear(slot);
}

}  // namespace

Status ParamsReader::read(const types::FieldSchema& field, void* slot) const {
  const types::Codec& codec = field.codec();
  const bool required = field.presence == types::Presence::Required;
  const json* value = nullptr;
  if (params_.is_object()) {
    auto it = params_.find(field.key);
    if (it != params_.end()) value = &*it;
  }
  if (value && codec.read_value(codec, *value, slot)) return {};
  if (!required) {
    if (value) clear(codec, slot);
    return {};
  }
  if (!params_.is_object() || codec.is_empty) return Err("missing " + quoted(field.key));
  return Err("missing or invalid " + quoted(field.key));
}

}  // namespace tolvex::daemon::rpc_params
