#pragma once
// A command forwarded to the daemon in remote mode, its answer read as the
// type the command answers locally.
//
//   if (remote.on()) return AnswerValue::of(TRY(call_remote_typed<Answer>(remote.call, "name", params)));

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "types/json_io.h"

namespace tolvex::command_registry {

// One call to the daemon.
using RemoteCall = std::function<Result<nlohmann::json>(std::string_view method, const nlohmann::json& params)>;

// The daemon's answer read as T; the call's error, or the reader's, as it is.
template <class T>
Result<T> call_remote_typed(const RemoteCall& call_remote, std::string_view method, const nlohmann::json& params) {
  if (!call_remote) return Err("remote backend is not available");
  auto answer = TRY(call_remote(method, params));
  return types::record_from_json_value<T>(answer);
}
template <>
inline Result<nlohmann::json> call_remote_typed<nlohmann::json>(const RemoteCall& call_remote, std::string_view method,
                                                                const nlohmann::json& params) {
  if (!call_remote) return Err("remote backend is not available");
  return call_remote(method, params);
}

}  // namespace tolvex::command_registry
