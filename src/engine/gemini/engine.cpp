/*
 * Supplies the Gemini engine on top of the shared session table and adds the handling of deleted
 * sessions. The deleted id comes without its workspace, so each live session is told and has to
 * decide whether it is concerned.
 */
#include "engine/gemini/engine.h"

#include <map>
#include <mutex>

#include "core/log.h"
#include "engine/gemini/session.h"
#include "engine/session_table_engine.h"

namespace tolvex::engine::gemini {

namespace {

class GeminiEngine final : public SessionTableEngine<GeminiSession, EngineType::Gemini> {
 public:
  void forget_deleted_session(const std::string& session_id) override {
    for (const auto& session : live_sessions()) session->forget_deleted_session(session_id);
  }
};

}  // namespace

std::unique_ptr<CliEngine> make_gemini_engine() { return std::make_unique<GeminiEngine>(); }

std::shared_ptr<GeminiSession> as_gemini_session(const std::shared_ptr<EngineSession>& session) {
  return std::dynamic_pointer_cast<GeminiSession>(session);
}

}  // namespace tolvex::engine::gemini
