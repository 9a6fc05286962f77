#pragma once
// How the daemon reads a bound function's parameter record from a request's
// "params": each field under its key (exact, case-sensitive), with the
// protocol's texts. A required field fails with "missing `key`" when params is
// not an object or the field is a list, else "missing or invalid `key`". A
// field that is not required never fails: missing, null or a value of
// another type leaves its default. A field found under none of its keys is
// looked up under its aliases. A field's ParamRule (types/json_codec.h)
// changes this: whole records answer their decoder's own message, raw values
// are taken as given, a string that names nothing is "invalid `key`", and a
// given value is read by its own decoder (a given null included).

#include <nlohmann/json_fwd.hpp>

#include "command_registry/binder.h"

namespace tolvex::daemon::rpc_params {

class ParamsReader final : public command_registry::ParamReader {
 public:
  explicit ParamsReader(const nlohmann::json& params) : params_(params) {}
  Status read(const types::FieldSchema& field, void* slot) const override;
  // The array form is decoded by the record's own decoder, whose message is
  // the answer; an object is read field by field.
  Status read_whole(const types::RecordSchema& schema, void* record) const override;

 private:
  const nlohmann::json& params_;
};

}  // namespace tolvex::daemon::rpc_params
