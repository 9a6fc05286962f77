#pragma once
// One message to an engine as the router sends it (engine_send_message's
// arguments), so other commands that hand a turn to Claude, Gemini or
// OpenCode go through the router's own send instead of a copy of it.
//
//   engine::MessageSend send;                    // filled by register_engine
//   auto answer = TRY(send(MessageArgs{...}));   // the command's answer

#include <functional>
#include <optional>
#include <string>

#include "command_registry/answer.h"
#include "engine/remote_bridge.h"

namespace tolvex::engine {

// The synchronous send's arguments, and the thread the streamed one continues.
struct MessageArgs : remote_bridge::SendMessageSyncRequest {
  std::optional<std::string> thread_id;
};

// engine_send_message itself: the same checks, the same turn, the same answer.
using MessageSend = std::function<command_registry::CommandAnswer(const MessageArgs& args)>;

}  // namespace tolvex::engine
