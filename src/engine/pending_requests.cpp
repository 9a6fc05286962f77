#include "engine/pending_requests.h"

#include <algorithm>

#include "engine/claude/session.h"

namespace tolvex::engine {

using nlohmann::json;

namespace {

std::string method_of(const json& message) {
  auto it = message.find("method");
  return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

bool PendingRequests::is_request(const json& message) {
  if (!message.is_object()) return false;
  auto id = message.find("id");
  if (id == message.end() || !claude::normalize_request_id_key(*id)) return false;
  auto method = method_of(message);
  return method.ends_with("/requestApproval") || method.ends_with("/requestUserInput") || method == "approval/request";
}

void PendingRequests::note(const event_sink::AppServerEvent& event) {
  const auto& message = event.message;
  if (is_request(message)) {
    auto key = *claude::normalize_request_id_key(message.at("id"));
    std::lock_guard lock(mutex_);
    auto& kept = by_workspace_[event.workspace_id];
    std::erase_if(kept, [&](const auto& r) { return r.first == key; });
    kept.emplace_back(std::move(key), message);
    if (kept.size() > kPerWorkspace) kept.erase(kept.begin(), kept.end() - kPerWorkspace);
    return;
  }
  if (method_of(message) != "serverRequest/resolved") return;
  auto params = message.find("params");
  if (params == message.end() || !params->is_object() || !params->contains("requestId")) return;
  auto key = claude::normalize_request_id_key(params->at("requestId"));
  if (!key) return;
  std::lock_guard lock(mutex_);
  if (auto it = by_workspace_.find(event.workspace_id); it != by_workspace_.end())
    std::erase_if(it->second, [&](const auto& r) { return r.first == *key; });
}

std::vector<json> PendingRequests::waiting(const std::string& workspace_id,
                                           const std::function<bool(const json& id)>& still_open) {
  std::vector<json> out;
  std::lock_guard lock(mutex_);
  auto it = by_workspace_.find(workspace_id);
  if (it == by_workspace_.end()) return out;
  std::erase_if(it->second, [&](const auto& r) { return !still_open(r.second.at("id")); });
  for (const auto& [key, message] : it->second) out.push_back(message);
  if (it->second.empty()) by_workspace_.erase(it);
  return out;
}

}  // namespace tolvex::engine
