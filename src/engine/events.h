#pragma once
// The engine-neutral turn event of the engines that run one child per turn
// (Claude, Gemini, OpenCode). Sessions build the variants directly; the
// conversion to front-end notifications reads them and never changes them.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine_types.h"
#include "types/json_codec.h"

namespace tolvex::engine::events {

struct ContextToolUsage {
  std::string name;
  std::optional<std::string> server;  // the MCP server that provides the tool
  std::int64_t tokens = 0;

  bool operator==(const ContextToolUsage&) const = default;
};

struct ContextCategoryUsage {
  std::string name;
  std::int64_t tokens = 0;
  std::optional<double> percent;

  bool operator==(const ContextCategoryUsage&) const = default;
};

// Every variant starts with the id of the workspace whose session produced it.
struct SessionStarted {
  std::string workspace_id;
  std::string session_id;  // the engine's own id; "pending" is never one
  std::optional<std::string> turn_id;
  EngineType engine = EngineType::Claude;
  bool operator==(const SessionStarted&) const = default;
};
struct TurnStarted {
  std::string workspace_id;
  std::string turn_id;
  bool operator==(const TurnStarted&) const = default;
};
struct TextDelta {
  std::string workspace_id;
  std::string text;
  // The first text of a reply that follows a resolved approval: it starts an
  // agent message of its own.
  bool new_message = false;
  bool operator==(const TextDelta&) const = default;
};
struct ReasoningDelta {
  std::string workspace_id;
  std::string text;
  bool operator==(const ReasoningDelta&) const = default;
};
struct ToolStarted {
  std::string workspace_id;
  std::string tool_id;
  std::string tool_name;
  std::optional<nlohmann::json> input;
  bool operator==(const ToolStarted&) const = default;
};
struct ToolCompleted {
  std::string workspace_id;
  std::string tool_id;
  std::optional<std::string> tool_name;
  std::optional<nlohmann::json> output;  // may carry "_input" and "_output" members
  std::optional<std::string> error;
  bool operator==(const ToolCompleted&) const = default;
};
struct ToolInputUpdated {
  std::string workspace_id;
  std::string tool_id;
  std::optional<std::string> tool_name;
  std::optional<nlohmann::json> input;
  bool operator==(const ToolInputUpdated&) const = default;
};
struct ToolOutputDelta {
  std::string workspace_id;
  std::string tool_id;
  std::string delta;
  std::optional<std::string> tool_name;
  bool operator==(const ToolOutputDelta&) const = default;
};
struct ApprovalRequest {
  std::string workspace_id;
  std::string tool_name;
  std::optional<std::string> message;
  nlohmann::json request_id;  // number or string, kept as given
  std::optional<nlohmann::json> input;
  // The item the request is about (the file change's tool item); absent: the turn's message item.
  std::optional<std::string> item_id;
  bool operator==(const ApprovalRequest&) const = default;
};
struct RequestUserInput {
  std::string workspace_id;
  nlohmann::json request_id;
  nlohmann::json questions;
  bool operator==(const RequestUserInput&) const = default;
};
struct TurnCompleted {
  std::string workspace_id;
  std::optional<nlohmann::json> result;
  bool operator==(const TurnCompleted&) const = default;
};
struct TurnError {
  std::string workspace_id;
  std::string error;
  std::optional<std::string> code;
  bool operator==(const TurnError&) const = default;
};
// A session text with no front-end form; the conversion ignores it.
struct Notice {
  std::string workspace_id;
  std::string text;
  bool operator==(const Notice&) const = default;
};
struct UsageUpdate {
  std::string workspace_id;
  std::optional<std::int64_t> input_tokens;
  std::optional<std::int64_t> output_tokens;
  std::optional<std::int64_t> cached_input_tokens;
  std::optional<std::int64_t> model_context_window;
  std::optional<std::int64_t> context_used_tokens;
  std::optional<double> context_used_percent;
  std::optional<double> context_remaining_percent;
  std::optional<std::string> context_usage_source;
  std::optional<std::string> context_usage_freshness;
  std::optional<std::vector<ContextToolUsage>> context_tool_usages;
  std::optional<bool> context_tool_usages_truncated;
  std::optional<std::vector<ContextCategoryUsage>> context_category_usages;
  bool operator==(const UsageUpdate&) const = default;
};
struct ModelSwitched {
  std::string workspace_id;
  std::string requested_model;
  std::string served_model;
  bool operator==(const ModelSwitched&) const = default;
};
struct Heartbeat {
  std::string workspace_id;
  std::uint64_t pulse = 0;
  bool operator==(const Heartbeat&) const = default;
};
// An engine event with no variant of its own, in the engine's vocabulary.
struct Raw {
  std::string workspace_id;
  nlohmann::json payload;
  EngineType engine = EngineType::Claude;
  bool operator==(const Raw&) const = default;
};

// The alternatives in declaration order; the conversion dispatches on it.
using EngineEventVariant =
    std::variant<SessionStarted, TurnStarted, TextDelta, ReasoningDelta, ToolStarted, ToolCompleted,
                 ToolInputUpdated, ToolOutputDelta, ApprovalRequest, RequestUserInput, TurnCompleted,
                 TurnError, Notice, UsageUpdate, ModelSwitched, Heartbeat, Raw>;

// One turn event. Copyable as a whole: a broadcast hands every receiver a copy.
struct EngineEvent {
  EngineEventVariant value;

  EngineEvent() = default;
  template <class T>
    requires std::is_constructible_v<EngineEventVariant, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, EngineEvent>)
  EngineEvent(T&& alternative)  // NOLINT: implicit, so a variant converts where an event is expected
      : value(std::forward<T>(alternative)) {}

  const std::string& workspace_id() const {
    return std::visit([](const auto& e) -> const std::string& { return e.workspace_id; }, value);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  bool operator==(const EngineEvent&) const = default;
};

}  // namespace tolvex::engine::events

namespace tolvex::engine {
using events::ContextCategoryUsage;
using events::ContextToolUsage;
using events::EngineEvent;
}  // namespace tolvex::engine

TOLVEX_DECLARE_RECORD(tolvex::engine::events::ContextToolUsage);
TOLVEX_DECLARE_RECORD(tolvex::engine::events::ContextCategoryUsage);
