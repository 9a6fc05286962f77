#pragma once
// What a Codex app-server message means for the pool's leases: its turn and
// thread ids and the turn or stream lease it opens or closes.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tolvex::runtime::event_sources {

// params.turnId, else params.turn_id (only when turnId is absent), else
// params.turn.id; only a JSON string counts.
std::optional<std::string> event_turn_id(const nlohmann::json& message);
// The same over threadId, thread_id and thread.id.
std::optional<std::string> event_thread_id(const nlohmann::json& message);

// "turn:<id>" for turn/started, turn/completed and turn/error, with the turn
// id, else the thread id, else "unknown".
std::optional<std::string> event_turn_source(const nlohmann::json& message);
// "stream:<id>" for the streamed item methods.
std::optional<std::string> event_stream_source(const nlohmann::json& message);

}  // namespace tolvex::runtime::event_sources
