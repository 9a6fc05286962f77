#pragma once
// The chat page's native commands.

#include <memory>

#include "core/result.h"

namespace tolvex::command_registry {
class Binder;
}
namespace tolvex::event_sink {
class FrontendEmitter;
}

namespace tolvex::vantiro_chat {

class VantiroChatState;

struct VantiroChatDeps {
  // The cancel set and the streams' threads (stopped by the exit step "chat streams").
  std::shared_ptr<VantiroChatState> state;
  // Where "vantiro-chat-stream" goes; none drops the events.
  std::shared_ptr<event_sink::FrontendEmitter> emitter;
};

Status register_vantiro_chat(command_registry::Binder& binder, VantiroChatDeps deps);

}  // namespace tolvex::vantiro_chat
