#pragma once
// Sending one message of a shared session to Claude or Codex. An engine that
// has not seen the latest turns of the conversation (the front end's latest
// snapshot) gets them first, as a context-sync prefix in front of the text.
// The meta is changed twice, each time under the session's lock: before the
// send (the engine selected, its binding used) and after it (the turns the
// engine has now seen); never across the send.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"
#include "engine/send_request.h"
#include "shared_sessions/session_commands.h"

namespace tolvex::codex_threads {
class CodexSessionService;
}

namespace tolvex::shared_sessions {

inline constexpr std::size_t kPrefixBudgetBytes = 4000;
inline constexpr std::size_t kPrefixMaxTurns = 8;

struct SendDeps {
  // The router's engine_send_message.
  engine::MessageSend claude_send;
  // The program's Codex sessions; null while no state is loaded.
  std::shared_ptr<codex_threads::CodexSessionService> codex;
};

struct SendMessageRequest {
  std::string workspace_id;
  std::string thread_id;
  EngineType engine = EngineType::Claude;
  std::string text;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  bool disable_thinking = false;
  std::optional<std::string> access_mode;
  std::optional<std::vector<std::string>> images;
  std::optional<nlohmann::json> collaboration_mode;
  std::optional<std::string> preferred_language;
  std::optional<std::string> custom_spec_root;
};

// The turns after `last_synced` (the newest eight, oldest first), each a user
// message with the first non-empty assistant reply after it, under a header;
// at most kPrefixBudgetBytes, the block that crosses it cut with "…". None
// without such a turn.
std::optional<std::string> build_delta_sync_prefix(const std::vector<nlohmann::json>& items,
                                                   std::uint64_t last_synced);

// The command's answer, keys in byte order. response is the engine's own
// answer; result its "result" (or the whole answer), turn its turn where it
// names one, else null.
struct SharedSendAnswer {
  EngineType engine = EngineType::Claude;
  std::string native_thread_id;
  nlohmann::json response;
  nlohmann::json result;
  EngineType selected_engine = EngineType::Claude;
  std::string shared_session_id;
  std::string thread_id;
  std::string thread_kind = "shared";
  nlohmann::json turn;
};

Result<SharedSendAnswer> send_shared_session_message(const SessionContext& context, const SendDeps& deps,
                                                   const SendMessageRequest& request);

}  // namespace tolvex::shared_sessions

TOLVEX_DECLARE_RECORD(tolvex::shared_sessions::SharedSendAnswer);
