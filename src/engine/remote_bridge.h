#pragma once
// Engine requests in remote mode: forwarded to the daemon, its answer read as
// the type the command expects. The commands test remote mode themselves.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_registry/remote_call.h"
#include "core/result.h"
#include "engine/engine_types.h"
#include "types/json_io.h"

namespace tolvex::engine::remote_bridge {

// The command layer's forwarding, under the names the engine commands use.
using command_registry::RemoteCall;
using command_registry::call_remote_typed;

using RemoteRequest = std::pair<std::string, nlohmann::json>;

RemoteRequest remote_engine_interrupt_request(std::string workspace_id);

// The image paths pass through this before they are sent (the daemon may see
// another file system); unset: unchanged.
using PathForRemote = std::function<std::string(const std::string&)>;

struct SendMessageSyncRequest {
  std::string workspace_id;
  std::string text;
  std::optional<EngineType> engine;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  bool disable_thinking = false;
  std::optional<std::string> access_mode;
  std::optional<std::vector<std::string>> images;
  bool continue_session = false;
  std::optional<std::string> session_id;
  std::optional<std::string> fork_session_id;
  std::optional<std::string> agent;
  std::optional<std::string> variant;
  std::optional<std::string> custom_spec_root;
  std::optional<nlohmann::json> auto_session;  // AutoSessionMetadata in its JSON form
};

// All fifteen keys, absent values as null.
RemoteRequest remote_engine_send_message_sync_request(SendMessageSyncRequest request,
                                                      const PathForRemote& path_for_remote = {});

}  // namespace tolvex::engine::remote_bridge

namespace tolvex::engine::error_mapper {

// The message of an answer's "error" member: itself when a string, else its
// "message", its "error", or its error's "message"; else the fallback.
std::string extract_error_message(const std::optional<nlohmann::json>& error, std::string_view fallback);

}  // namespace tolvex::engine::error_mapper
