// Tool events become command-execution, file-change or MCP tool-call items;
// approval and question events become server requests carrying their id.

#include <array>

#include "core/strings.h"
#include "core/unicode.h"
#include "engine/event_arms.h"
#include "engine/event_conversion.h"
#include "types/json_io.h"

namespace tolvex::engine::events {
namespace {

using json = nlohmann::json;

// Matches substrings anywhere in the text and is case-sensitive, so both callers lower-case the
// name first.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (text.find(w) != std::string_view::npos) return true;
  }
  return false;
}

std::string_view item_type(std::optional<ToolItemKind> kind) {
  if (!kind) return "mcpToolCall";
  return *kind == ToolItemKind::FileChange ? "fileChange" : "commandExecution";
}

json or_null(const std::optional<json>& value) { return value ? *value : json(nullptr); }

// The item of a running tool: "started" status, its input as far as known.
json running_item(const std::string& tool_id, std::optional<std::string_view> tool_name,
                  const std::optional<json>& input) {
  // The kind also fixes the item's shape: a recognised tool repeats its arguments under "input",
  // while one without a kind gets "server" and "tool" instead.
  auto kind = resolve_tool_item_kind(tool_name);
  json item{{"id", tool_id}, {"type", item_type(kind)}, {"arguments", or_null(input)}, {"status", "started"}};
  if (kind) {
    item["input"] = or_null(input);
  } else {
    item["server"] = "claude";
    // "tool" is never empty for want of a name: the tool id stands in for it.
    item["tool"] = tool_name ? *tool_name : std::string_view(tool_id);
  }
  return item;
}

// The result points into the given string and must not outlive it; callers pass it straight on
// while the event is alive.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

// Command words are tried before file words, so a name with both, such as "exec_patch", is a
// command. " Bash " is trimmed and lower-cased to "bash" and gives CommandExecution, "Apply_Patch"
// gives FileChange, and "web_search" gives nothing. The hyphen in "replace-" counts:
// "replace-text" matches, "replace_text" does not.
std::optional<ToolItemKind> resolve_tool_item_kind(std::optional<std::string_view> name) {
  if (!name) return std::nullopt;
  std::string_view trimmed = unicode::trim(*name);
  if (trimmed.empty()) return std::nullopt;
  const std::string lower = core::ascii_lower(trimmed);
  if (contains_any(lower, {"exec", "bash", "shell", "terminal", "command", "stdin"})) {
    return ToolItemKind::CommandExecution;
  }
  if (contains_any(lower, {"apply", "patch", "write", "edit", "replace-"})) return ToolItemKind::FileChange;
  return std::nullopt;
}

namespace arms {

json tool_started(const ToolStarted& e, std::string_view thread_id) {
  return message("item/started",
                 json{{"threadId", thread_id}, {"item", running_item(e.tool_id, e.tool_name, e.input)}});
}

json tool_input_updated(const ToolInputUpdated& e, std::string_view thread_id) {
  return message("item/updated",
                 json{{"threadId", thread_id}, {"item", running_item(e.tool_id, view(e.tool_name), e.input)}});
}

json tool_output_delta(const ToolOutputDelta& e, std::string_view thread_id) {
  // Only a file change has its own method here; a tool without a kind shares the command-execution
  // one.
  const bool file = resolve_tool_item_kind(view(e.tool_name)) == ToolItemKind::FileChange;
  return message(file ? "item/fileChange/outputDelta" : "item/commandExecution/outputDelta",
                 json{{"threadId", thread_id}, {"itemId", e.tool_id}, {"delta", e.delta}});
}

json tool_completed(const ToolCompleted& e, std::string_view thread_id) {
  std::optional<json> input;
  std::optional<std::string> text;
  if (e.output) {
    // Points into the event's output to avoid a copy. An object may wrap both sides of the call:
    // {"_input": {"path": "a"}, "_output": "ok"} yields the input {"path": "a"} and the text "ok".
    // Without "_output" the whole object, "_input" included, becomes the text.
    const json* shown = &*e.output;
    if (e.output->is_object()) {
      if (auto it = e.output->find("_input"); it != e.output->end()) input = *it;
      if (auto it = e.output->find("_output"); it != e.output->end()) shown = &*it;
    }
    // A string is taken as it is, without JSON quotes or escapes; other values are serialised.
    text = shown->is_string() ? shown->get<std::string>() : types::write_json(*shown, types::JsonForm::File);
  }
  const json output_text = text ? json(*text) : json(nullptr);
  const json error = e.error ? json(*e.error) : json(nullptr);
  auto kind = resolve_tool_item_kind(view(e.tool_name));
  // The presence of an error alone decides the status, so even an empty error text means "failed".
  json item{{"id", e.tool_id},
            {"type", item_type(kind)},
            {"arguments", or_null(input)},
            {"error", error},
            {"status", e.error ? "failed" : "completed"}};
  if (!kind) {
    item["server"] = "claude";
    item["tool"] = e.tool_name ? *e.tool_name : e.tool_id;
    item["result"] = output_text;
  } else {
    item["input"] = or_null(input);
    item["output"] = output_text;
    if (*kind == ToolItemKind::CommandExecution) item["aggregatedOutput"] = output_text;
  }
  return message("item/completed",
                 json{{"threadId", thread_id}, {"item", std::move(item)}, {"output", output_text}, {"error", error}});
}

json approval_request(const ApprovalRequest& e, std::string_view thread_id, std::string_view item_id) {
  // Its own word lists, file words first: not the item kind.
  const std::string lower = core::ascii_lower(e.tool_name);
  std::string_view method = "approval/request";
  // The two classifications can differ for one name: "write_stdin" asks for file-change approval
  // here through "write", yet resolve_tool_item_kind makes it a command through "stdin". "shell"
  // is a command there but keeps the general method here.
  if (contains_any(lower, {"apply", "patch", "write", "edit"})) {
    method = "item/fileChange/requestApproval";
  } else if (contains_any(lower, {"exec", "bash", "command"})) {
    method = "item/commandExecution/requestApproval";
  }
  // Members of an object input are spread into the params first, so the assignments below win over
  // input members of the same name. An input "message" survives only when the event has none of
  // its own. The input, object or not, also goes whole under "input".
  json params = e.input && e.input->is_object() ? *e.input : json::object();
  params["threadId"] = thread_id;
  params["turnId"] = item_id;
  params["itemId"] = e.item_id ? std::string_view(*e.item_id) : item_id;
  params["toolName"] = e.tool_name;
  if (e.message) params["message"] = *e.message;
  if (e.input) params["input"] = *e.input;
  json out = message(method, std::move(params));
  // The id belongs beside "method" at the top level, so it is set after the message is built and
  // not among the params.
  out["id"] = e.request_id;
  return out;
}

json request_user_input(const RequestUserInput& e, std::string_view thread_id, std::string_view item_id) {
  json out = message("item/tool/requestUserInput", json{{"threadId", thread_id},
                                                        {"turnId", item_id},
                                                        {"itemId", item_id},
                                                        {"questions", e.questions}});
  out["id"] = e.request_id;
  return out;
}

}  // namespace arms
}  // namespace tolvex::engine::events
