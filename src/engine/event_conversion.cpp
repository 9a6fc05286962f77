/*
 * Turns one engine event into the notification the front end receives: a method name with its
 * params, wrapped together with the event's workspace id. The public function at the end calls
 * convert, which picks a branch by the event's type. Simple events are built on the spot, usage
 * and turn completion have helpers here, and tool, approval, input and raw events go to the arms
 * declared in event_arms.h. Nothing is remembered between events, so the thread, item and turn ids
 * come in with each call.
 */
#include "engine/event_conversion.h"

#include <cmath>
#include <type_traits>

#include "core/unicode.h"
#include "engine/event_arms.h"

namespace tolvex::engine::events {
namespace {

using json = nlohmann::json;
using arms::message;

// Keeps the key in the object with a null value, so a reader can count on its presence.
template <class T>
json or_null(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// JSON has no NaN or infinity. Making them null here means the value in memory already equals what
// would be written out.
json finite_or_null(const std::optional<double>& value) {
  return value && std::isfinite(*value) ? json(*value) : json(nullptr);
}

json token_totals(const UsageUpdate& e) {
  // An absent count adds 0, and cached tokens are not added. With 1200 in, 300 out and 1000 cached
  // the total is 1500; with no counts it is 0, while the separate counts are null.
  const std::int64_t total = e.input_tokens.value_or(0) + e.output_tokens.value_or(0);
  return json{{"inputTokens", or_null(e.input_tokens)},
              {"outputTokens", or_null(e.output_tokens)},
              {"cachedInputTokens", or_null(e.cached_input_tokens)},
              {"totalTokens", total}};
}

// None and empty stay distinct: no list gives null, an empty list gives [].
json tool_usages(const std::optional<std::vector<ContextToolUsage>>& usages) {
  if (!usages) return nullptr;
  // A default-constructed json is null, so without this an empty list would come out as null.
  json out = json::array();
  for (const auto& u : *usages) {
    json entry{{"name", u.name}, {"tokens", u.tokens}};
    // An absent server leaves the key out altogether, unlike the null used for the fields of the
    // usage object.
    if (u.server) entry["server"] = *u.server;
    out.push_back(std::move(entry));
  }
  return out;
}

json category_usages(const std::optional<std::vector<ContextCategoryUsage>>& usages) {
  if (!usages) return nullptr;
  json out = json::array();
  for (const auto& u : *usages) {
    json entry{{"name", u.name}, {"tokens", u.tokens}};
    // Three outcomes: no percent, no key; a finite percent, the number; NaN or infinity, the key
    // with null.
    if (u.percent) entry["percent"] = finite_or_null(u.percent);
    out.push_back(std::move(entry));
  }
  return out;
}

// The event carries a single set of counts, so "total" and "last" hold the same numbers.
// Initialiser lists are evaluated left to right: "total" copies the object before "last" moves it
// away, and swapping the two would leave one of them emptied.
json usage_update(const UsageUpdate& e, std::string_view thread_id) {
  json totals = token_totals(e);
  json usage{{"total", totals},
             {"last", std::move(totals)},
             {"modelContextWindow", or_null(e.model_context_window)},
             {"contextUsedTokens", or_null(e.context_used_tokens)},
             {"contextUsageSource", or_null(e.context_usage_source)},
             {"contextUsageFreshness", or_null(e.context_usage_freshness)},
             {"contextUsedPercent", finite_or_null(e.context_used_percent)},
             {"contextRemainingPercent", finite_or_null(e.context_remaining_percent)},
             {"contextToolUsages", tool_usages(e.context_tool_usages)},
             {"contextToolUsagesTruncated", or_null(e.context_tool_usages_truncated)},
             {"contextCategoryUsages", category_usages(e.context_category_usages)}};
  return message("thread/tokenUsage/updated", json{{"threadId", thread_id}, {"tokenUsage", std::move(usage)}});
}

// The turn id comes from the caller, not from the event. When it is absent or blank, "turnId" is
// left out instead of being sent empty.
json turn_completed(const TurnCompleted& e, std::string_view thread_id, std::optional<std::string_view> turn_id) {
  json params{{"threadId", thread_id}, {"result", or_null(e.result)}, {"assistantFinalBoundary", true}};
  if (turn_id) {
    // The trimmed text is a view into the caller's string; the assignment below copies it into the
    // JSON.
    std::string_view trimmed = unicode::trim(*turn_id);
    if (!trimmed.empty()) params["turnId"] = trimmed;
  }
  return message("turn/completed", std::move(params));
}

// `item_id` is used for text, reasoning, approval, input and raw events; the tool arms are not
// given it. `turn_id` matters to TurnCompleted alone, as the started events carry their own. The
// lambda names its return type because its branches return both json and nullopt, which could not
// be deduced as one type.
std::optional<json> convert(const EngineEvent& event, std::string_view thread_id, std::string_view item_id,
                            std::optional<std::string_view> turn_id) {
  return std::visit(
      [&](const auto& e) -> std::optional<json> {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, SessionStarted>) {
          // The thread id is the caller's, while the session id is the one the event reports; the
          // two need not be equal.
          return message("thread/started", json{{"threadId", thread_id},
                                                {"sessionId", e.session_id},
                                                {"turnId", or_null(e.turn_id)},
                                                {"engine", engine_wire_name(e.engine)}});
        } else if constexpr (std::is_same_v<T, TurnStarted>) {
          return message("turn/started", json{{"turnId", e.turn_id}, {"threadId", thread_id}});
        } else if constexpr (std::is_same_v<T, TextDelta>) {
          return message("item/agentMessage/delta",
                         json{{"threadId", thread_id}, {"itemId", item_id}, {"delta", e.text}});
        } else if constexpr (std::is_same_v<T, ReasoningDelta>) {
          return message("item/reasoning/textDelta",
                         json{{"threadId", thread_id}, {"itemId", item_id}, {"delta", e.text}});
        } else if constexpr (std::is_same_v<T, ToolStarted>) {
          return arms::tool_started(e, thread_id);
        } else if constexpr (std::is_same_v<T, ToolCompleted>) {
          return arms::tool_completed(e, thread_id);
        } else if constexpr (std::is_same_v<T, ToolInputUpdated>) {
          return arms::tool_input_updated(e, thread_id);
        } else if constexpr (std::is_same_v<T, ToolOutputDelta>) {
          return arms::tool_output_delta(e, thread_id);
        } else if constexpr (std::is_same_v<T, ApprovalRequest>) {
          return arms::approval_request(e, thread_id, item_id);
        } else if constexpr (std::is_same_v<T, RequestUserInput>) {
          return arms::request_user_input(e, thread_id, item_id);
        } else if constexpr (std::is_same_v<T, TurnCompleted>) {
          return turn_completed(e, thread_id, turn_id);
        } else if constexpr (std::is_same_v<T, TurnError>) {
          return message("turn/error", json{{"threadId", thread_id}, {"error", e.error}, {"code", or_null(e.code)}});
        } else if constexpr (std::is_same_v<T, Notice>) {
          // The only branch here that yields none by itself: a notice produces no notification.
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, UsageUpdate>) {
          return usage_update(e, thread_id);
        } else if constexpr (std::is_same_v<T, ModelSwitched>) {
          return message("thread/model/switched", json{{"threadId", thread_id},
                                                       {"requestedModel", e.requested_model},
                                                       {"servedModel", e.served_model}});
        } else if constexpr (std::is_same_v<T, Heartbeat>) {
          return message("processing/heartbeat", json{{"threadId", thread_id}, {"pulse", e.pulse}});
        } else {
          // Catches a new event type added to the variant without a branch: the build fails,
          // instead of the event being treated as Raw.
          static_assert(std::is_same_v<T, Raw>);
          return arms::raw(e, thread_id, item_id);
        }
      },
      event.value);
}

}  // namespace

namespace arms {
// Defined outside the unnamed namespace because event_arms.h declares it for the arms as well;
// internal linkage would hide it from them.
json message(std::string_view method, json params) {
  json out = json::object();
  out["method"] = method;
  out["params"] = std::move(params);
  return out;
}
}  // namespace arms

// None means there is nothing to send for this event, not that the conversion failed.
std::optional<event_sink::AppServerEvent> engine_event_to_app_server_event_with_turn_context(
    const EngineEvent& event, std::string_view thread_id, std::string_view item_id,
    std::optional<std::string_view> turn_id) {
  auto converted = convert(event, thread_id, item_id, turn_id);
  if (!converted) return std::nullopt;
  // The workspace id is read from the event itself, and the JSON is moved so that a large tool
  // payload is not copied.
  return event_sink::AppServerEvent{event.workspace_id(), std::move(*converted)};
}

}  // namespace tolvex::engine::events
