#pragma once
// Hidden helper threads: one turn on the workspace's app-server whose
// notifications never reach the page, for short texts the user does not see
// as a conversation (thread titles, run metadata, commit messages).

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/deadline.h"
#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::backend::app_server {
class WorkspaceSession;
}

namespace tolvex::codex_commands {

// What the generators differ in.
struct HelperThreadKind {
  std::string_view session_purpose;  // the hidden-session record's purpose
  std::string_view owner_feature;
  std::string_view thread_start_default;  // "thread/start" error without a message
  std::string_view turn_start_default;    // "turn/start" error without a message
  std::string_view turn_error_default;    // "turn/error" without a string error
  std::string_view timeout_error;
  const core::NamedTimeout* wait_limit;
};

extern const HelperThreadKind kTitleHelper;
extern const HelperThreadKind kRunMetadataHelper;
extern const HelperThreadKind kCommitMessageHelper;

// The record the session catalog keeps of a helper thread.
nlohmann::json hidden_auto_session_metadata(std::string_view session_purpose, std::string_view owner_feature);

struct HelperThreadHooks {
  // Records the hidden session in the catalog; failures are dropped.
  std::function<void(const std::string& workspace_id, const std::string& thread_id, const nlohmann::json& metadata)>
      record_hidden_session;
  // Sends one "app-server-event" to the page at once; failures are dropped.
  std::function<void(const std::string& workspace_id, nlohmann::json message)> emit;
};

// The thread id of a "thread/start" response: the first of result.threadId,
// result.thread.id, threadId, thread.id that exists, which must be a string.
Result<std::string> helper_thread_id(const nlohmann::json& response);

// Starts the hidden thread, sends the prompt as its one turn, collects the
// streamed answer within the kind's limit, then unregisters and archives the
// thread on every path after the capture began. The answer is the
// concatenated agent-message deltas.
Result<std::string> run_helper_thread(const std::shared_ptr<backend::app_server::WorkspaceSession>& session,
                                      const std::string& workspace_id, const std::string& prompt,
                                      const HelperThreadKind& kind, const HelperThreadHooks& hooks);

// The title prompt, and the title read from an answer: its first line,
// trimmed, without leading and trailing double quotes.
std::string thread_title_prompt(std::string_view user_message, const std::optional<std::string>& preferred_language);
Result<std::string> title_from_answer(std::string_view answer);

// What generate_run_metadata answers: a title and a worktree name.
struct RunMetadata {
  std::string title;
  std::string worktree_name;
};

// The run-metadata prompt, and the metadata read from an answer.
std::string run_metadata_prompt(std::string_view task);
Result<RunMetadata> run_metadata_from_answer(std::string_view answer);

}  // namespace tolvex::codex_commands

TOLVEX_DECLARE_RECORD(tolvex::codex_commands::RunMetadata);
