// The Gemini and OpenCode forwarders: the same receive loop as Claude's,
// without the pool. Gemini splits its text and reasoning into segment items
// and waits a short grace after completion; OpenCode ends at once.

#include "engine/claude_forwarder.h"
#include "engine/event_conversion.h"
#include "engine/router_rules.h"

namespace tolvex::engine {

namespace {

// Sorts an event for the routing state, which picks item ids from this kind. A text delta, a tool
// start and another text delta come out as Text, Boundary, Text; tool input updates, output and
// completion are boundaries too. Events not listed here are Neutral.
router::GeminiRoutedItemKind gemini_item_kind(const EngineEvent& event) {
  namespace ev = events;
  if (event.is<ev::TextDelta>()) return router::GeminiRoutedItemKind::Text;
  if (event.is<ev::ReasoningDelta>()) return router::GeminiRoutedItemKind::Reasoning;
  if (event.is<ev::ToolStarted>() || event.is<ev::ToolInputUpdated>() || event.is<ev::ToolCompleted>() ||
      event.is<ev::ToolOutputDelta>())
    return router::GeminiRoutedItemKind::Boundary;
  return router::GeminiRoutedItemKind::Neutral;
}

}  // namespace

void run_gemini_forwarder(core::Broadcast<TurnEvent>::Receiver receiver, const ForwarderSetup& setup) {
  namespace ev = events;
  router::GeminiRenderRoutingState routing;
  std::string thread_id = setup.thread_id;
  std::string assistant_text;
  // Fixed once from the steady clock, so a busy turn does not extend it.
  auto lifetime = setup.clock->steady_now() + kForwarderLifetime.get();
  // Empty until the turn completes; from then on it is passed to the receive call along with the
  // lifetime.
  std::optional<core::SteadyClock::time_point> grace;
  forwarder_loop::OwnEvents events(std::move(receiver));
  while (auto item = forwarder_loop::next_own_event(events, setup, lifetime, grace, EngineType::Gemini)) {
    const auto& event = item->event;
    auto item_id = router::next_gemini_routed_item_id(routing, gemini_item_kind(event), setup.item_id);
    if (const auto* delta = event.get_if<ev::TextDelta>()) {
      routing.saw_text_delta = true;
      assistant_text += delta->text;
    }
    // A turn that streamed no text gets its answer as one synthetic message, emitted ahead of the
    // completion notice below. Once a delta was seen this is skipped, as the text would show
    // twice.
    if (const auto* completed = event.get_if<ev::TurnCompleted>(); completed && !routing.saw_text_delta)
      if (auto text = synthetic_agent_message_text(*completed, assistant_text))
        setup.emit(synthetic_agent_message(completed->workspace_id, thread_id, item_id, *text));
    if (auto note = ev::engine_event_to_app_server_event_with_turn_context(event, thread_id, item_id, setup.turn_id))
      setup.emit(std::move(*note));
    // Runs after the emit, so the session-started notice itself still carries the old thread id
    // and later events carry the new one.
    if (const auto* started = event.get_if<ev::SessionStarted>())
      if (auto thread = thread_id_after_session_started(EngineType::Gemini, *started)) thread_id = *thread;
    if (event.is<ev::TurnError>()) {
      setup.terminal_seen->store(true);
      return;
    }
    // The flag is set at completion, not when the grace ends; the loop goes on so that late events
    // are still emitted.
    if (event.is<ev::TurnCompleted>()) {
      setup.terminal_seen->store(true);
      grace = setup.clock->steady_now() + kGeminiCompletionGrace.get();
    }
  }
}

void run_opencode_forwarder(core::Broadcast<TurnEvent>::Receiver receiver, const ForwarderSetup& setup) {
  namespace ev = events;
  std::string thread_id = setup.thread_id;
  auto lifetime = setup.clock->steady_now() + kForwarderLifetime.get();
  forwarder_loop::OwnEvents events(std::move(receiver));
  // With no grace and no routing state, each event keeps the setup's single item id.
  while (auto item = forwarder_loop::next_own_event(events, setup, lifetime, std::nullopt, EngineType::OpenCode)) {
    const auto& event = item->event;
    if (auto note =
            ev::engine_event_to_app_server_event_with_turn_context(event, thread_id, setup.item_id, setup.turn_id))
      setup.emit(std::move(*note));
    if (const auto* started = event.get_if<ev::SessionStarted>())
      if (auto thread = thread_id_after_session_started(EngineType::OpenCode, *started)) thread_id = *thread;
    // Checked after the emit, so the terminal event is forwarded before the loop ends.
    if (event.is<ev::TurnCompleted>() || event.is<ev::TurnError>()) {
      setup.terminal_seen->store(true);
      return;
    }
  }
}

}  // namespace tolvex::engine
