#pragma once
// The Claude engine in the engines' one shape, over its session manager.
//
//   auto sessions = std::make_shared<ClaudeSessionManager>();
//   std::unique_ptr<CliEngine> claude = make_claude_engine(sessions);

#include <memory>

#include "engine/cli_engine.h"

namespace tolvex::engine::claude {

class ClaudeSessionManager;

// A fresh session manager when none is given.
std::unique_ptr<CliEngine> make_claude_engine(std::shared_ptr<ClaudeSessionManager> sessions = nullptr);

}  // namespace tolvex::engine::claude
