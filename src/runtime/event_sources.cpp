#include "runtime/event_sources.h"

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tolvex::runtime::event_sources {
namespace {

std::optional<std::string> scope_id(const nlohmann::json& message, const char* camel, const char* snake,
                                    const char* object) {
  if (!message.is_object()) return std::nullopt;
  auto params = message.find("params");
  if (params == message.end() || !params->is_object()) return std::nullopt;
  auto found = params->find(camel);
  if (found == params->end()) found = params->find(snake);
  if (found != params->end() && found->is_string()) return found->get<std::string>();
  auto nested = params->find(object);
  if (nested != params->end() && nested->is_object()) {
    auto id = nested->find("id");
    if (id != nested->end() && id->is_string()) return id->get<std::string>();
  }
  return std::nullopt;
}

std::optional<std::string_view> method_of(const nlohmann::json& message) {
  if (!message.is_object()) return std::nullopt;
  auto method = message.find("method");
  if (method == message.end() || !method->is_string()) return std::nullopt;
  return std::string_view(method->get_ref<const std::string&>());
}

template <std::size_t N>
std::optional<std::string> lease_source(const nlohmann::json& message, const std::array<std::string_view, N>& methods,
                                        std::string_view prefix) {
  auto method = method_of(message);
  if (!method) return std::nullopt;
  bool listed = false;
  for (auto m : methods) listed = listed || m == *method;
  if (!listed) return std::nullopt;
  auto id = event_turn_id(message);
  if (!id) id = event_thread_id(message);
  return std::string(prefix) + id.value_or("unknown");
}

constexpr std::array<std::string_view, 3> kTurnMethods{"turn/started", "turn/completed", "turn/error"};
constexpr std::array<std::string_view, 6> kStreamMethods{"item/updated",          "item/completed",
                                                         "item/textDelta",        "item/messageDelta",
                                                         "item/reasoning/textDelta", "item/reasoning/summaryTextDelta"};

}  // namespace

std::optional<std::string> event_turn_id(const nlohmann::json& message) {
  return scope_id(message, "turnId", "turn_id", "turn");
}

std::optional<std::string> event_thread_id(const nlohmann::json& message) {
  return scope_id(message, "threadId", "thread_id", "thread");
}

std::optional<std::string> event_turn_source(const nlohmann::json& message) {
  return lease_source(message, kTurnMethods, "turn:");
}

std::optional<std::string> event_stream_source(const nlohmann::json& message) {
  return lease_source(message, kStreamMethods, "stream:");
}

}  // namespace tolvex::runtime::event_sources
