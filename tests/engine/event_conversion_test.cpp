// Engine events to app-server notifications: every arm, the tool-kind rules,
// Claude's raw signals, and a recorded real Claude turn end to end.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/event_conversion.h"
#include "engine/claude_stream_events.h"
#include "support/json_text.h"

namespace tolvex::engine::events {
namespace {

using json = nlohmann::json;
using testing::json_of;
using testing::json_text;

// One row of a conversion table: an event, and the notification expected from it as JSON text. The
// turn context comes last with a default, so just the rows that test it have to name it.
struct Golden {
  const char* name;
  EngineEvent event;
  std::string message;  // "" when the event yields nothing
  std::optional<std::string_view> turn_id = std::nullopt;
};

// Runs each row through the converter with the same thread "thr-1" and item "item-1", which is why
// those two ids turn up throughout the expected messages. Rows must build their events with
// workspace "ws-1", because the workspace is checked apart from the message.
void expect_goldens(const std::vector<Golden>& cases) {
  for (const auto& c : cases) {
    auto got = engine_event_to_app_server_event_with_turn_context(c.event, "thr-1", "item-1", c.turn_id);
    // An empty expected text means the converter has to return nothing. The row ends here, as
    // there is no message to parse or compare.
    if (c.message.empty()) {
      EXPECT_FALSE(got) << c.name;
      continue;
    }
    // A missing result leaves this helper at once, so the rows after it do not run; the checks
    // below dereference the result.
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->workspace_id, "ws-1") << c.name;
    // Both sides are compared as parsed JSON, so key order and line breaks in a row do not matter.
    // Value kinds do: the text "42" differs from the number 42, and null differs from a missing
    // key.
    EXPECT_EQ(got->message, json_of(c.message)) << c.name << "\n got: " << json_text(got->message);
  }
}

// Payloads below are taken from the recorded Claude stream.
const std::vector<json>& recorded() {
  // The recording is loaded on the first call and kept for the rest of the run, so references
  // handed out by recorded_line stay valid across tests.
  static const std::vector<json> lines = testing::claude_turn_stream_lines();
  return lines;
}
// Gives the first recorded line of a type; later lines of the same type are not reachable through
// it.
const json& recorded_line(std::string_view type) {
  for (const auto& l : recorded()) {
    // value falls back to "" when an object has no type, but it throws on anything that is not an
    // object, so each recorded line has to be a JSON object.
    if (l.value("type", "") == type) return l;
  }
  // The function has to return a reference even when nothing matches. A static null value outlives
  // the call, where a local one would dangle.
  static const json none;
  // Records the failure with the path and carries on, because the ASSERT macros return no value
  // and cannot be used in a function that must return one.
  ADD_FAILURE() << "no " << type << " line in " << testing::claude_turn_stream_path();
  return none;
}

TEST(EngineEventConversion, SessionTurnMessageUsageAndHeartbeatArms) {
  // Stops early with the path when the recording gave no lines, before the rows are built from its
  // contents.
  ASSERT_FALSE(recorded().empty()) << testing::claude_turn_stream_path();
  // The id is pasted between quotes in an expected JSON text below, so it must hold no character
  // that JSON would have to escape.
  const std::string session = recorded_line("system").value("session_id", "");
  const json result = recorded_line("result")["result"];
  // JSON has no NaN. The converter has to put null in its place by itself: a NaN number prints as
  // null but does not compare equal to it, and the goldens compare values.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Fills every usage member the goldens look at. The total is input plus output, 50 + 17 = 67;
  // the 7 cached tokens are not added. The three categories show the percent cases: 0.45 is
  // written, an absent one drops its key, and NaN keeps the key with null.
  UsageUpdate full{.workspace_id = "ws-1",
                   .input_tokens = 50,
                   .output_tokens = 17,
                   .cached_input_tokens = 7,
                   .model_context_window = 200000,
                   .context_used_tokens = 1234,
                   .context_used_percent = 0.5,
                   .context_remaining_percent = nan,
                   .context_usage_source = "context_window",
                   .context_usage_freshness = "live",
                   .context_tool_usages = std::vector<ContextToolUsage>{{"Bash", std::nullopt, 12}, {"q", "srv", 3}},
                   .context_tool_usages_truncated = true,
                   .context_category_usages =
                       std::vector<ContextCategoryUsage>{{"System", 900, 0.45}, {"Free", 5, std::nullopt}, {"Inf", 1, nan}}};
  // Absent values are not treated alike. A session without a turn writes turnId as null, but a
  // completed turn without a usable turn id leaves the key out. The turn context is trimmed first,
  // so " t-2\t" becomes "t-2" and "  " counts as none. An empty text delta is still sent, while a
  // notice yields nothing. Usage with no counts has null parts but a total of 0, and input alone
  // gives 10 for both total and last. An empty tool list stays [] and does not turn into null.
  const std::vector<Golden> cases = {
      {"session", SessionStarted{"ws-1", session, "t-9", EngineType::Claude},
       R"({"method":"thread/started","params":{"threadId":"thr-1","sessionId":")" + session +
           R"(","turnId":"t-9","engine":"claude"}})"},
      {"session without turn", SessionStarted{"ws-1", "s", std::nullopt, EngineType::OpenCode},
       R"({"method":"thread/started","params":{"threadId":"thr-1","sessionId":"s","turnId":null,"engine":"opencode"}})"},
      {"turn started", TurnStarted{"ws-1", "t-1"}, R"({"method":"turn/started","params":{"turnId":"t-1","threadId":"thr-1"}})"},
      {"text", TextDelta{"ws-1", "Wrote "},
       R"({"method":"item/agentMessage/delta","params":{"threadId":"thr-1","itemId":"item-1","delta":"Wrote "}})"},
      {"empty text", TextDelta{"ws-1", ""},
       R"({"method":"item/agentMessage/delta","params":{"threadId":"thr-1","itemId":"item-1","delta":""}})"},
      {"reasoning", ReasoningDelta{"ws-1", "hmm"},
       R"({"method":"item/reasoning/textDelta","params":{"threadId":"thr-1","itemId":"item-1","delta":"hmm"}})"},
      {"completed, turn trimmed", TurnCompleted{"ws-1", result},
       R"({"method":"turn/completed","params":{"threadId":"thr-1","turnId":"t-2","result":"Wrote the file for you.","assistantFinalBoundary":true}})",
       " t-2\t"},
      {"completed, blank turn", TurnCompleted{"ws-1", std::nullopt},
       R"({"method":"turn/completed","params":{"threadId":"thr-1","result":null,"assistantFinalBoundary":true}})", "  "},
      {"completed, no turn", TurnCompleted{"ws-1", std::nullopt},
       R"({"method":"turn/completed","params":{"threadId":"thr-1","result":null,"assistantFinalBoundary":true}})"},
      {"error", TurnError{"ws-1", "boom", std::nullopt},
       R"({"method":"turn/error","params":{"threadId":"thr-1","error":"boom","code":null}})"},
      {"error with code", TurnError{"ws-1", "boom", "rate_limit"},
       R"({"method":"turn/error","params":{"threadId":"thr-1","error":"boom","code":"rate_limit"}})"},
      {"notice", Notice{"ws-1", "n"}, ""},
      {"empty usage", UsageUpdate{.workspace_id = "ws-1"},
       R"({"method":"thread/tokenUsage/updated","params":{"threadId":"thr-1","tokenUsage":{
           "total":{"inputTokens":null,"outputTokens":null,"cachedInputTokens":null,"totalTokens":0},
           "last":{"inputTokens":null,"outputTokens":null,"cachedInputTokens":null,"totalTokens":0},
           "modelContextWindow":null,"contextUsedTokens":null,"contextUsageSource":null,"contextUsageFreshness":null,
           "contextUsedPercent":null,"contextRemainingPercent":null,"contextToolUsages":null,
           "contextToolUsagesTruncated":null,"contextCategoryUsages":null}}})"},
      {"input only", UsageUpdate{.workspace_id = "ws-1", .input_tokens = 10, .context_tool_usages = std::vector<ContextToolUsage>{}},
       R"({"method":"thread/tokenUsage/updated","params":{"threadId":"thr-1","tokenUsage":{
           "total":{"inputTokens":10,"outputTokens":null,"cachedInputTokens":null,"totalTokens":10},
           "last":{"inputTokens":10,"outputTokens":null,"cachedInputTokens":null,"totalTokens":10},
           "modelContextWindow":null,"contextUsedTokens":null,"contextUsageSource":null,"contextUsageFreshness":null,
           "contextUsedPercent":null,"contextRemainingPercent":null,"contextToolUsages":[],
           "contextToolUsagesTruncated":null,"contextCategoryUsages":null}}})"},
      {"full usage", full,
       R"({"method":"thread/tokenUsage/updated","params":{"threadId":"thr-1","tokenUsage":{
           "total":{"inputTokens":50,"outputTokens":17,"cachedInputTokens":7,"totalTokens":67},
           "last":{"inputTokens":50,"outputTokens":17,"cachedInputTokens":7,"totalTokens":67},
           "modelContextWindow":200000,"contextUsedTokens":1234,"contextUsageSource":"context_window",
           "contextUsageFreshness":"live","contextUsedPercent":0.5,"contextRemainingPercent":null,
           "contextToolUsages":[{"name":"Bash","tokens":12},{"name":"q","server":"srv","tokens":3}],
           "contextToolUsagesTruncated":true,
           "contextCategoryUsages":[{"name":"System","tokens":900,"percent":0.45},{"name":"Free","tokens":5},
                                    {"name":"Inf","tokens":1,"percent":null}]}}})"},
      {"model switched", ModelSwitched{"ws-1", "opus", "sonnet"},
       R"({"method":"thread/model/switched","params":{"threadId":"thr-1","requestedModel":"opus","servedModel":"sonnet"}})"},
      {"heartbeat", Heartbeat{"ws-1", 18446744073709551615ull},
       R"({"method":"processing/heartbeat","params":{"threadId":"thr-1","pulse":18446744073709551615}})"},
  };
  // The heartbeat row uses the largest unsigned 64-bit value, so a pulse that passed through a
  // signed or floating type on its way would no longer match.
  expect_goldens(cases);
}

TEST(EngineEventConversion, ToolItemKinds) {
  // Names are trimmed before matching, as " write_file " shows. Command words are tried before
  // file words: "write_command" holds both and counts as a command. A replace word is not enough
  // by itself, since "str-replace-editor" is a file change and "find-replace" is nothing. Blank,
  // missing and unmatched names give no kind, and the item tests below then expect an mcpToolCall.
  const std::vector<std::pair<std::optional<std::string_view>, std::optional<ToolItemKind>>> names = {
      {"Bash", ToolItemKind::CommandExecution},      {"exec_command", ToolItemKind::CommandExecution},
      {"run_terminal_cmd", ToolItemKind::CommandExecution}, {"write_stdin", ToolItemKind::CommandExecution},
      {"Edit", ToolItemKind::FileChange},             {"MultiEdit", ToolItemKind::FileChange},
      {"apply_patch", ToolItemKind::FileChange},      {" write_file ", ToolItemKind::FileChange},
      {"str-replace-editor", ToolItemKind::FileChange}, {"write_command", ToolItemKind::CommandExecution},
      {"find-replace", std::nullopt},                 {"Read", std::nullopt},
      {"WebFetch", std::nullopt},                     {"   ", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [name, kind] : names) EXPECT_EQ(resolve_tool_item_kind(name), kind) << name.value_or("<none>");
}

// Follows tool items from start to completion and the requests that wait for an answer. The kind
// found from the tool name picks both the item's type and which members it carries.
TEST(EngineEventConversion, ToolItemsAndServerRequests) {
  const json& request = recorded_line("control_request");
  const json input = request["request"]["input"];
  // Pasted into the expected texts as a bare JSON value, without quotes, so its content needs no
  // care about escaping.
  const std::string input_text = json_text(input);
  const json& tool_result = recorded_line("user")["message"]["content"][0];
  // This one is pasted between quotes, so the recorded result has to be free of line breaks,
  // quotes and backslashes. get throws if the content is not a string.
  const std::string result_text = tool_result["content"].get<std::string>();
  // A completed tool can carry its input and output together under these two keys. The converter
  // takes them apart: _input fills input and arguments, _output becomes the output text.
  json input_and_output{{"_input", input}, {"_output", tool_result["content"]}};
  // The members of an approval's input are copied into params, and this one brings a threadId of
  // its own. The expected params keep "thr-1", while the nested input still says "theirs", so the
  // converter's id has to win without altering the input.
  json threaded = json::object({{"threadId", "theirs"}, {"path", "a.txt"}});
  // Command and file items carry the same value as input and arguments; an mcpToolCall has
  // arguments only, plus server and tool. With no tool name the item id stands in, so "r2" is its
  // own tool. Output deltas have two channels: file changes use theirs, and the rest, unnamed
  // tools included, go to the command one. Completed output is turned into text: 42 becomes "42",
  // and an object without _output is written whole and indented, with _input still supplying the
  // arguments. An explicit null _output gives the text "null", but no output at all gives a real
  // null.
  const std::vector<Golden> cases = {
      {"bash started", ToolStarted{"ws-1", "toolu_fake_1", "Bash", input},
       R"({"method":"item/started","params":{"threadId":"thr-1","item":{"id":"toolu_fake_1","type":"commandExecution","input":)" +
           input_text + R"(,"arguments":)" + input_text + R"(,"status":"started"}}})"},
      {"edit started, no input", ToolStarted{"ws-1", "e1", "Edit", std::nullopt},
       R"({"method":"item/started","params":{"threadId":"thr-1","item":{"id":"e1","type":"fileChange","input":null,"arguments":null,"status":"started"}}})"},
      {"mcp started", ToolStarted{"ws-1", "r1", "Read", json{{"file", "x"}}},
       R"({"method":"item/started","params":{"threadId":"thr-1","item":{"id":"r1","type":"mcpToolCall","server":"claude","tool":"Read","arguments":{"file":"x"},"status":"started"}}})"},
      {"input updated without name", ToolInputUpdated{"ws-1", "r2", std::nullopt, json{{"q", 1}}},
       R"({"method":"item/updated","params":{"threadId":"thr-1","item":{"id":"r2","type":"mcpToolCall","server":"claude","tool":"r2","arguments":{"q":1},"status":"started"}}})"},
      {"output delta, file", ToolOutputDelta{"ws-1", "e1", "+x", "apply_patch"},
       R"({"method":"item/fileChange/outputDelta","params":{"threadId":"thr-1","itemId":"e1","delta":"+x"}})"},
      {"output delta, mcp", ToolOutputDelta{"ws-1", "r1", "d", "Read"},
       R"({"method":"item/commandExecution/outputDelta","params":{"threadId":"thr-1","itemId":"r1","delta":"d"}})"},
      {"output delta, no name", ToolOutputDelta{"ws-1", "r1", "d", std::nullopt},
       R"({"method":"item/commandExecution/outputDelta","params":{"threadId":"thr-1","itemId":"r1","delta":"d"}})"},
      {"bash completed from the recorded result", ToolCompleted{"ws-1", "toolu_fake_1", "Bash", input_and_output, std::nullopt},
       R"({"method":"item/completed","params":{"threadId":"thr-1","output":")" + result_text +
           R"(","error":null,"item":{"id":"toolu_fake_1","type":"commandExecution","input":)" + input_text +
           R"(,"arguments":)" + input_text + R"(,"aggregatedOutput":")" + result_text + R"(","output":")" + result_text +
           R"(","error":null,"status":"completed"}}})"},
      {"number output", ToolCompleted{"ws-1", "e1", "Edit", json(42), std::nullopt},
       R"({"method":"item/completed","params":{"threadId":"thr-1","output":"42","error":null,"item":{"id":"e1","type":"fileChange","input":null,"arguments":null,"output":"42","error":null,"status":"completed"}}})"},
      {"object output written pretty", ToolCompleted{"ws-1", "r1", std::nullopt, json{{"_input", 1}, {"b", "x"}}, std::nullopt},
       R"({"method":"item/completed","params":{"threadId":"thr-1","output":"{\n  \"_input\": 1,\n  \"b\": \"x\"\n}","error":null,"item":{"id":"r1","type":"mcpToolCall","server":"claude","tool":"r1","arguments":1,"result":"{\n  \"_input\": 1,\n  \"b\": \"x\"\n}","error":null,"status":"completed"}}})"},
      {"null _output", ToolCompleted{"ws-1", "r1", "Read", json{{"_output", nullptr}}, std::nullopt},
       R"({"method":"item/completed","params":{"threadId":"thr-1","output":"null","error":null,"item":{"id":"r1","type":"mcpToolCall","server":"claude","tool":"Read","arguments":null,"result":"null","error":null,"status":"completed"}}})"},
      {"failed without output", ToolCompleted{"ws-1", "b1", "Bash", std::nullopt, "denied"},
       R"({"method":"item/completed","params":{"threadId":"thr-1","output":null,"error":"denied","item":{"id":"b1","type":"commandExecution","input":null,"arguments":null,"aggregatedOutput":null,"output":null,"error":"denied","status":"failed"}}})"},
      {"recorded approval", ApprovalRequest{"ws-1", "Bash", "Run a shell command", request["request_id"], input},
       R"({"method":"item/commandExecution/requestApproval","id":")" + request["request_id"].get<std::string>() +
           R"(","params":{"command":"echo fake-tool-ran > fake_out.txt","description":"Run a shell command","threadId":"thr-1","turnId":"item-1","itemId":"item-1","toolName":"Bash","message":"Run a shell command","input":)" +
           input_text + "}}"},
      {"approval, file words first, numeric id", ApprovalRequest{"ws-1", "write_command", std::nullopt, 7, threaded},
       R"({"method":"item/fileChange/requestApproval","id":7,"params":{"threadId":"thr-1","path":"a.txt","turnId":"item-1","itemId":"item-1","toolName":"write_command","input":{"threadId":"theirs","path":"a.txt"}}})"},
      {"approval of a tool item names that item", ApprovalRequest{"ws-1", "Write", std::nullopt, "toolu_9", threaded, "toolu_9"},
       R"({"method":"item/fileChange/requestApproval","id":"toolu_9","params":{"threadId":"thr-1","path":"a.txt","turnId":"item-1","itemId":"toolu_9","toolName":"Write","input":{"threadId":"theirs","path":"a.txt"}}})"},
      {"approval, replace- is no approval word", ApprovalRequest{"ws-1", "str-replace-tool", std::nullopt, "r", json("s")},
       R"({"method":"approval/request","id":"r","params":{"threadId":"thr-1","turnId":"item-1","itemId":"item-1","toolName":"str-replace-tool","input":"s"}})"},
      {"user input", RequestUserInput{"ws-1", 3, json::array({json{{"q", "why?"}}})},
       R"({"method":"item/tool/requestUserInput","id":3,"params":{"threadId":"thr-1","turnId":"item-1","itemId":"item-1","questions":[{"q":"why?"}]}})"},
  };
  // An error turns the status from completed to failed. Approvals test file words first, so
  // "write_command" asks for a file change here although it counts as a command item above. A name
  // that matches neither goes to approval/request. The request id keeps its JSON kind, 7 or "r",
  // and turnId is the item id passed in. itemId is that same id unless the approval names a tool
  // item, as with "toolu_9". Without a description there is no message, and an input that is not
  // an object adds no members to params.
  expect_goldens(cases);
}

// Raw payloads of other engines pass through under "<engine>/raw". Claude's are first searched for
// two signals, a denied permission and context compaction, and fall back to the same pass-through
// when neither fits.
TEST(EngineEventConversion, RawPayloads) {
  const json status = recorded_line("system");  // the init line: no signal of its own
  // Builds a raw event from JSON text for the fixed workspace, so that a row shows just the engine
  // and the payload.
  auto raw = [](EngineType engine, const char* payload) { return Raw{"ws-1", json_of(payload), engine}; };
  // The source is in capitals on purpose of the match: it has to be recognised in either case,
  // while the blocked method below must match letter for letter.
  const char* kBlocked = R"({"source":"CLAUDE_PERMISSION_DENIED","blockedMethod":"item/fileChange/requestApproval"})";
  // A mode block is written with both spellings of each key, and reads either one. The first
  // spelling present decides even if its value is unusable: blockedMethod 5 hides a good
  // blocked_method, and the payload stays raw. In the same way reason 3 is not text, so the
  // default reason is used and "m" is ignored. A null requestId stays null, while a missing one
  // becomes "item-1". A rawError object turns into compact text with sorted keys, {"a":[2],"b":1}.
  const std::vector<Golden> cases = {
      {"gemini array", raw(EngineType::Gemini, "[1,2]"), R"({"method":"gemini/raw","params":[1,2]})"},
      {"opencode compacted passes through", raw(EngineType::OpenCode, R"({"type":"compacted"})"),
       R"({"method":"opencode/raw","params":{"type":"compacted"}})"},
      {"claude recorded init", Raw{"ws-1", status, EngineType::Claude},
       R"({"method":"claude/raw","params":)" + json_text(status) + "}"},
      {"mode block with defaults", raw(EngineType::Claude, kBlocked),
       R"({"method":"collaboration/modeBlocked","params":{"threadId":"thr-1","thread_id":"thr-1",
           "blockedMethod":"item/fileChange/requestApproval","blocked_method":"item/fileChange/requestApproval",
           "effectiveMode":"code","effective_mode":"code","reasonCode":"claude_permission_denied",
           "reason_code":"claude_permission_denied",
           "reason":"Claude denied the interactive tool before GUI approval could start.",
           "suggestion":"Use Plan mode for this Claude workflow until the approval bridge is implemented.",
           "requestId":"item-1","request_id":"item-1"}})"},
      {"mode block with its own members",
       raw(EngineType::Claude, R"({"source":"claude_permission_denied","blocked_method":"item/tool/requestUserInput",
           "effective_mode":"plan","reasonCode":"claude_command_execution_permission_denied","reason":3,
           "message":"m","suggestion":"s","requestId":null})"),
       R"({"method":"collaboration/modeBlocked","params":{"threadId":"thr-1","thread_id":"thr-1",
           "blockedMethod":"item/tool/requestUserInput","blocked_method":"item/tool/requestUserInput",
           "effectiveMode":"plan","effective_mode":"plan","reasonCode":"claude_command_execution_permission_denied",
           "reason_code":"claude_command_execution_permission_denied",
           "reason":"Claude denied the interactive tool before GUI approval could start.",
           "suggestion":"s","requestId":null,"request_id":null}})"},
      {"mode block reason object",
       raw(EngineType::Claude, R"({"source":"claude_permission_denied","blockedMethod":"item/tool/requestUserInput","rawError":{"b":1,"a":[2]}})"),
       R"({"method":"collaboration/modeBlocked","params":{"threadId":"thr-1","thread_id":"thr-1",
           "blockedMethod":"item/tool/requestUserInput","blocked_method":"item/tool/requestUserInput",
           "effectiveMode":"code","effective_mode":"code","reasonCode":"claude_permission_denied",
           "reason_code":"claude_permission_denied","reason":"{\"a\":[2],\"b\":1}",
           "suggestion":"Use Plan mode for this Claude workflow until the approval bridge is implemented.",
           "requestId":"item-1","request_id":"item-1"}})"},
      {"blocked method in other case",
       raw(EngineType::Claude, R"({"source":"claude_permission_denied","blockedMethod":"item/fileChange/RequestApproval"})"),
       R"({"method":"claude/raw","params":{"source":"claude_permission_denied","blockedMethod":"item/fileChange/RequestApproval"}})"},
      {"first blocked name wins though not a string",
       raw(EngineType::Claude, R"({"source":"claude_permission_denied","blockedMethod":5,"blocked_method":"item/tool/requestUserInput"})"),
       R"({"method":"claude/raw","params":{"source":"claude_permission_denied","blockedMethod":5,"blocked_method":"item/tool/requestUserInput"}})"},
      {"compact boundary", raw(EngineType::Claude, R"({"type":"system","subtype":"compact_boundary","session_id":"s"})"),
       R"({"method":"thread/compacted","params":{"threadId":"thr-1","turnId":"item-1"}})"},
      {"compacted with blank turn", raw(EngineType::Claude, R"({"status":"compacted","turnId":"  ","request_id":"r"})"),
       R"({"method":"thread/compacted","params":{"threadId":"thr-1","turnId":"item-1"}})"},
      {"compacted with request id", raw(EngineType::Claude, R"({"status":"compacted","request_id":" r "})"),
       R"({"method":"thread/compacted","params":{"threadId":"thr-1","turnId":" r "}})"},
      {"status decides after subtype", raw(EngineType::Claude, R"({"subtype":"init","status":"compacted"})"),
       R"({"method":"thread/compacted","params":{"threadId":"thr-1","turnId":"item-1"}})"},
      {"failed in two words", raw(EngineType::Claude, R"({"event":"Compaction Failed","error":{"code":1}})"),
       R"({"method":"thread/compactionFailed","params":{"threadId":"thr-1","reason":"{\"code\":1}"}})"},
      {"failed, no reason", raw(EngineType::Claude, R"({"kind":"compact-failed","reason":false})"),
       R"({"method":"thread/compactionFailed","params":{"threadId":"thr-1","reason":"Automatic context compaction failed"}})"},
      {"compacting", raw(EngineType::Claude, R"({"phase":"auto-compacting","usage_percent":91.5,"thresholdPercent":"90"})"),
       R"({"method":"thread/compacting","params":{"threadId":"thr-1","usagePercent":91.5,"thresholdPercent":"90"}})"},
      {"compacting bare", raw(EngineType::Claude, R"({"state":" Compacting "})"),
       R"({"method":"thread/compacting","params":{"threadId":"thr-1"}})"},
  };
  // Compaction words turn up under subtype, status, event, kind, phase or state, and one that says
  // nothing, like "init", lets a later one decide. Case, outer blanks and the separator are
  // ignored, so "Compaction Failed" and "compact-failed" both match. A blank turnId gives "item-1"
  // without trying request_id, whereas a lone request_id " r " is used untrimmed. A failure's
  // error object becomes compact text, and reason false gives the default sentence. Percentages
  // keep their JSON kind, 91.5 or "90", and are left out when missing.
  expect_goldens(cases);
}

// Joins the stages the tables test one by one: recorded lines become engine events, and each event
// becomes a notification. Only the method names and their order are compared, since the payloads
// are covered above.
TEST(EngineEventConversion, RecordedClaudeTurnBecomesTheFrontEndsSequence) {
  auto events = testing::claude_turn_events(recorded(), "ws-1");
  std::vector<std::string> methods;
  for (const auto& event : events) {
    // The same thread, item and turn ids are passed for each event, as for one turn handled from
    // start to end.
    auto got = engine_event_to_app_server_event_with_turn_context(event, "thr-1", "item-1", "turn-1");
    // Each event of this recording has to yield a notification, so one that converts to nothing,
    // such as a notice, fails the test here. The lines below also need a value to dereference.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->workspace_id, "ws-1");
    methods.push_back(got->message["method"].get<std::string>());
  }
  // The order carries meaning: the approval request comes after the item has started and been
  // updated, and before it completes. The usage update precedes turn/completed, which closes the
  // turn.
  const std::vector<std::string> expected = {
      "thread/started", "claude/raw", "item/started", "item/updated", "item/commandExecution/requestApproval",
      "item/completed", "claude/raw", "item/agentMessage/delta", "item/agentMessage/delta",
      "item/agentMessage/delta", "thread/tokenUsage/updated", "turn/completed"};
  // Comparing whole vectors catches a lost, repeated or swapped notification; a search for single
  // methods would miss the order.
  EXPECT_EQ(methods, expected);
}

}  // namespace
}  // namespace tolvex::engine::events
