#pragma once
// Turns a Claude, Gemini or OpenCode turn event into the app-server
// notification the front end already shows for Codex.

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/events.h"
#include "event_sink/event_sink.h"

namespace tolvex::engine::events {

// At most one message for one event: none for Notice. Pure; any thread.
// `item_id` names the streamed item of deltas and server requests; `turn_id`
// is read by TurnCompleted only.
std::optional<event_sink::AppServerEvent> engine_event_to_app_server_event_with_turn_context(
    const EngineEvent& event, std::string_view thread_id, std::string_view item_id,
    std::optional<std::string_view> turn_id);

// The item type a tool name maps to; none is an MCP tool call.
enum class ToolItemKind : std::uint8_t { CommandExecution, FileChange };
std::optional<ToolItemKind> resolve_tool_item_kind(std::optional<std::string_view> name);

}  // namespace tolvex::engine::events
