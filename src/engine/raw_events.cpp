// Raw engine payloads: passed through under "<engine>/raw", except Claude's
// permission refusals (mode blocks) and compaction progress, which the front
// end shows as it does for Codex.

#include <algorithm>
#include <array>
#include <string>

#include "core/json_util.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "engine/event_arms.h"
#include "types/json_io.h"

namespace tolvex::engine::events::arms {
namespace {

constexpr std::string_view kDefaultBlockReason = "Claude denied the interactive tool before GUI approval could start.";
constexpr std::string_view kDefaultBlockSuggestion =
    "Use Plan mode for this Claude workflow until the approval bridge is implemented.";
constexpr std::string_view kDefaultBlockReasonCode = "claude_permission_denied";
constexpr std::string_view kDefaultEffectiveMode = "code";
constexpr std::string_view kDefaultCompactionFailure = "Automatic context compaction failed";

// A member of an object payload; nothing for other payloads.
using json_util::member;

// The first of the names that is present, whatever its type.
const json* first_present(const json& payload, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (const json* v = member(payload, name)) return v;
  }
  return nullptr;
}

const std::string* as_string(const json* v) { return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr; }

// Strings as they are, arrays and objects as compact text, other kinds none.
std::optional<std::string> value_text(const json* v) {
  if (!v) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  if (v->is_array() || v->is_object()) return types::write_json(*v, types::JsonForm::Answer);
  return std::nullopt;
}

std::string text_or(const json* v, std::string_view fallback) {
  auto text = value_text(v);
  return text ? std::move(*text) : std::string(fallback);
}

std::optional<json> mode_block(const json& payload, std::string_view thread_id, std::string_view item_id) {
  const std::string* source = as_string(member(payload, "source"));
  if (!source || core::ascii_lower(*source) != "claude_permission_denied") return std::nullopt;
  const std::string* blocked = as_string(first_present(payload, {"blockedMethod", "blocked_method"}));
  static constexpr std::array<std::string_view, 3> kBlockable{
      "item/tool/requestUserInput", "item/commandExecution/requestApproval", "item/fileChange/requestApproval"};
  if (!blocked || std::find(kBlockable.begin(), kBlockable.end(), *blocked) == kBlockable.end()) return std::nullopt;

  const std::string* mode = as_string(first_present(payload, {"effectiveMode", "effective_mode"}));
  const std::string* code = as_string(first_present(payload, {"reasonCode", "reason_code"}));
  const std::string* suggestion = as_string(member(payload, "suggestion"));
  const json* request = first_present(payload, {"requestId", "request_id"});
  const json request_id = request ? *request : json(item_id);
  const json effective = mode ? json(*mode) : json(kDefaultEffectiveMode);
  const json reason_code = code ? json(*code) : json(kDefaultBlockReasonCode);
  json params{{"threadId", thread_id},
              {"thread_id", thread_id},
              {"blockedMethod", *blocked},
              {"blocked_method", *blocked},
              {"effectiveMode", effective},
              {"effective_mode", effective},
              {"reasonCode", reason_code},
              {"reason_code", reason_code},
              {"reason", text_or(first_present(payload, {"reason", "message", "rawError", "raw_error"}),
                                 kDefaultBlockReason)},
              {"suggestion", suggestion ? *suggestion : std::string(kDefaultBlockSuggestion)},
              {"requestId", request_id},
              {"request_id", request_id}};
  // Where the way the suggestion names is closed too (full access as root).
  if (const json* refused = member(payload, "fullAccessRefused"); refused && refused->is_boolean())
    params["fullAccessRefused"] = *refused;
  return message("collaboration/modeBlocked", std::move(params));
}

enum class Compaction { Failed, Compacted, Compacting };

std::optional<Compaction> classify(const std::string& value) {
  std::string s = core::ascii_lower(unicode::trim(value));
  for (char& c : s) {
    if (c == ' ' || c == '-') c = '_';
  }
  auto has = [&s](std::string_view w) { return s.find(w) != std::string::npos; };
  if (has("compaction_failed") || has("compact_failed") || has("compactfailure")) return Compaction::Failed;
  if (has("compact_boundary") || has("compacted")) return Compaction::Compacted;
  if (has("compacting")) return Compaction::Compacting;
  return std::nullopt;
}

std::optional<json> compaction(const json& payload, std::string_view thread_id, std::string_view item_id) {
  static constexpr std::array<std::string_view, 11> kSignalMembers{
      "subtype", "subType", "event", "event_type", "eventType", "name", "kind", "status", "phase", "state", "type"};
  std::optional<Compaction> found;
  for (std::string_view name : kSignalMembers) {
    const std::string* value = as_string(member(payload, name));
    if (!value) continue;
    if ((found = classify(*value))) break;
  }
  if (!found) return std::nullopt;
  switch (*found) {
    case Compaction::Failed:
      return message("thread/compactionFailed",
                     json{{"threadId", thread_id},
                          {"reason", text_or(first_present(payload, {"reason", "message", "error"}),
                                             kDefaultCompactionFailure)}});
    case Compaction::Compacted: {
      const std::string* turn = as_string(first_present(payload, {"turnId", "turn_id", "requestId", "request_id"}));
      const bool usable = turn && !unicode::trim(*turn).empty();
      return message("thread/compacted",
                     json{{"threadId", thread_id}, {"turnId", usable ? std::string_view(*turn) : item_id}});
    }
    case Compaction::Compacting: {
      json params{{"threadId", thread_id}};
      const std::array<std::array<std::string_view, 2>, 3> kPercents{{{"usagePercent", "usage_percent"},
                                                                      {"thresholdPercent", "threshold_percent"},
                                                                      {"targetPercent", "target_percent"}}};
      for (const auto& [camel, snake] : kPercents) {
        if (const json* v = first_present(payload, {camel, snake})) params[camel] = *v;
      }
      return message("thread/compacting", std::move(params));
    }
  }
  return std::nullopt;
}

}  // namespace

json raw(const Raw& e, std::string_view thread_id, std::string_view item_id) {
  if (e.engine == EngineType::Claude) {
    if (auto block = mode_block(e.payload, thread_id, item_id)) return std::move(*block);
    if (auto signal = compaction(e.payload, thread_id, item_id)) return std::move(*signal);
  }
  return message(std::string(engine_wire_name(e.engine)) + "/raw", e.payload);
}

}  // namespace tolvex::engine::events::arms
