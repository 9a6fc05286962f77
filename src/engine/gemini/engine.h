#pragma once
// The Gemini engine in the engines' one shape: one GeminiSession per
// workspace, made on first use with the configuration of the moment.
//
//   std::unique_ptr<CliEngine> gemini = make_gemini_engine();

#include <memory>

#include "engine/cli_engine.h"

namespace tolvex::engine::gemini {

class GeminiSession;

std::unique_ptr<CliEngine> make_gemini_engine();
// The engine's session of a workspace as a GeminiSession, or null.
std::shared_ptr<GeminiSession> as_gemini_session(const std::shared_ptr<EngineSession>& session);

}  // namespace tolvex::engine::gemini
