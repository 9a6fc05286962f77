#pragma once
// One prompt answered by Codex on a hidden, throw-away thread of the
// workspace's app-server session: the thread's notifications go to a capture
// channel instead of the front end, and the thread is archived at the end.
//
//   CodexPromptDeps deps{.ensure_session = ..., .emit = ...};
//   auto text = run_codex_prompt_sync(deps, {.workspace_id = "ws-1", .prompt = "Summarise"});

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/deadline.h"
#include "core/result.h"
#include "event_sink/event_sink.h"

namespace tolvex::backend::app_server {
class WorkspaceSession;
}

namespace tolvex::engine::codex_prompt {

inline constexpr core::NamedTimeout kCodexPromptTimeout{"engine.codex_prompt", std::chrono::seconds(600)};

struct CodexPromptDeps {
  // The workspace's live app-server session, started when needed; null when
  // the workspace has none afterwards.
  std::function<Result<std::shared_ptr<backend::app_server::WorkspaceSession>>(const std::string& workspace_id)>
      ensure_session;
  // Straight to the front end.
  std::function<void(event_sink::AppServerEvent)> emit;
  // Files the purpose record under the bare thread id; failures are the
  // catalog's own.
  std::function<void(const std::string& workspace_id, const std::string& key, const nlohmann::json& metadata)>
      record_auto_session_metadata;
};

struct CodexPromptRequest {
  std::string workspace_id;
  std::string prompt;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<std::string> access_mode;
  std::optional<std::string> spec_root;  // already trimmed and absolute
  std::optional<nlohmann::json> auto_session;
};

Result<std::string> run_codex_prompt_sync(const CodexPromptDeps& deps, const CodexPromptRequest& request);

// The sandbox of a prompt's turn: "full-access" full, "current" the
// workspace (and openspec root) writable with network, anything else read-only.
nlohmann::json sandbox_policy(const std::optional<std::string>& access_mode, const std::string& workspace_path,
                              const std::optional<std::string>& spec_root);

// Text helpers over the notifications of the thread.
bool is_agent_message_item(const nlohmann::json& item);
std::optional<std::string> text_from_content_value(const nlohmann::json& value);
std::optional<std::string> extract_codex_text_delta(const nlohmann::json& message);
void collect_agent_message_texts(const nlohmann::json& value, std::vector<std::string>& out);
std::optional<std::string> extract_agent_message_collection_text(const nlohmann::json& value);
std::optional<std::string> extract_agent_message_snapshot_text(const nlohmann::json& message);
std::optional<std::string> extract_turn_completed_text(const nlohmann::json& message);

}  // namespace tolvex::engine::codex_prompt
