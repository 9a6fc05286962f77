#include "engine/remote_bridge.h"

namespace tolvex::engine::remote_bridge {
namespace {

using json = nlohmann::json;

template <class T>
json or_null(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

}  // namespace

RemoteRequest remote_engine_interrupt_request(std::string workspace_id) {
  json params = json::object();
  params["workspaceId"] = std::move(workspace_id);
  return {"engine_interrupt", std::move(params)};
}

RemoteRequest remote_engine_send_message_sync_request(SendMessageSyncRequest r, const PathForRemote& path_for_remote) {
  json images = nullptr;
  if (r.images) {
    images = json::array();
    for (auto& image : *r.images) images.push_back(path_for_remote ? path_for_remote(image) : std::move(image));
  }
  json params = json::object();
  params["workspaceId"] = std::move(r.workspace_id);
  params["text"] = std::move(r.text);
  params["engine"] = r.engine ? json(std::string(engine_wire_name(*r.engine))) : json(nullptr);
  params["model"] = or_null(r.model);
  params["effort"] = or_null(r.effort);
  params["disableThinking"] = r.disable_thinking;
  params["accessMode"] = or_null(r.access_mode);
  params["images"] = std::move(images);
  params["continueSession"] = r.continue_session;
  params["sessionId"] = or_null(r.session_id);
  params["forkSessionId"] = or_null(r.fork_session_id);
  params["agent"] = or_null(r.agent);
  params["variant"] = or_null(r.variant);
  params["customSpecRoot"] = or_null(r.custom_spec_root);
  params["autoSession"] = r.auto_session ? std::move(*r.auto_session) : json(nullptr);
  return {"engine_send_message_sync", std::move(params)};
}

}  // namespace tolvex::engine::remote_bridge

namespace tolvex::engine::error_mapper {

std::string extract_error_message(const std::optional<nlohmann::json>& error, std::string_view fallback) {
  if (!error) return std::string(fallback);
  const nlohmann::json& v = *error;
  if (v.is_string()) return v.get<std::string>();
  if (!v.is_object()) return std::string(fallback);
  if (auto it = v.find("message"); it != v.end() && it->is_string()) return it->get<std::string>();
  if (auto it = v.find("error"); it != v.end()) {
    if (it->is_string()) return it->get<std::string>();
    if (it->is_object()) {
      if (auto m = it->find("message"); m != it->end() && m->is_string()) return m->get<std::string>();
    }
  }
  return std::string(fallback);
}

}  // namespace tolvex::engine::error_mapper
