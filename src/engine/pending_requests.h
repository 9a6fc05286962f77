#pragma once
// The approvals and questions the CLI engines' turns put to the person and
// nobody has answered yet, as they were sent: a page opened (or reloaded)
// while one waits is served it again, as Codex serves its own on a resume.
//
//   PendingRequests pending;
//   pending.note(event);                         // every notification sent
//   auto waiting = pending.waiting(workspace_id, still_open);
//
// What the session holds decides what is still open: an answer, a stop or a
// turn's end drops a request there, and it leaves this table at the next
// read.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "event_sink/event_sink.h"

namespace tolvex::engine {

class PendingRequests {
 public:
  // Whether the message is a request that waits for the person's answer.
  static bool is_request(const nlohmann::json& message);

  // Keeps a request, drops one the message says is resolved.
  void note(const event_sink::AppServerEvent& event);

  // The workspace's requests still open by `still_open(request id)`, oldest
  // first; the rest are forgotten.
  std::vector<nlohmann::json> waiting(const std::string& workspace_id,
                                      const std::function<bool(const nlohmann::json& id)>& still_open);

  // At most this many are kept per workspace (the oldest go first): a turn
  // waits for its answers one by one, so a long list is stale.
  static constexpr std::size_t kPerWorkspace = 32;

 private:
  std::mutex mutex_;
  // By workspace: (request id's key, message) in the order they came.
  std::map<std::string, std::vector<std::pair<std::string, nlohmann::json>>> by_workspace_;
};

}  // namespace tolvex::engine
