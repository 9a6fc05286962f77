/*
 * Pins down the text, id, timing and sandbox rules behind engine messages by calling plain
 * functions on literal inputs; no engine process or page is started. Most checks feed small JSON
 * texts through json_of and compare the result with an exact string, an optional or a JSON text,
 * so a missing answer and an empty one stay distinct. Two rules carry data between calls: the
 * Gemini item ids depend on a routing state passed through successive calls, and the process
 * diagnostics take the stale candidates collected beforehand from the same entries.
 */
#include "engine/router_rules.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/active_processes.h"
#include "engine/claude_forwarder.h"
#include "engine/codex_prompt_service.h"
#include "support/json_text.h"
#include "types/json_io.h"

namespace tolvex::engine {
namespace {

using testing::json_of;
using testing::json_text;

// Runs each model id through three independent checks, so one id may pass several:
// "claude-sonnet-4-5[1m]" passes through to Claude, counts as a legacy Claude id and is foreign
// for Gemini.
TEST(RouterRules, ModelChecksPerEngine) {
  struct Case {
    std::string model;
    bool claude_passthrough;
    bool legacy_claude;
    bool foreign_for_gemini;
  };
  // One character past the longest accepted id: 129 is refused for passthrough, while the
  // 128-character row below is accepted.
  const std::string long_id(129, 'a');
  for (const auto& c : std::vector<Case>{
           {" sonnet ", true, false, false},
           {"claude-sonnet-4-5[1m]", true, true, true},
           {"my model", false, false, false},
           {"   ", false, false, false},
           {long_id, false, false, false},
           {std::string(128, 'a'), true, false, false},
           {"Claude-Opus-4", true, true, true},
           {"anthropic/claude-opus-4", true, false, true},
           {"gpt-4.1", true, false, true},
           {"codex-mini", true, false, true},
           {"x-ai/grok-4", true, false, true},
           {"QWEN/qwen3", true, false, true},
           {"gemini-2.5-pro", true, false, false},
           {"openai/gemini-proxy", true, false, false},
           {"o3", true, false, false},
           {"gpt4", true, false, false},
           {"modèle", false, false, false},
       }) {
    // The rows share the same expectation lines, so the trace is what tells which model failed.
    SCOPED_TRACE(c.model);
    // Blanks around an id are tolerated (" sonnet "), but a blank inside, an empty remainder or a
    // non-ASCII letter such as the one in "modèle" makes the id invalid.
    EXPECT_EQ(router::is_valid_claude_model_for_passthrough(c.model), c.claude_passthrough);
    // Case is ignored, as "Claude-Opus-4" shows, but a provider prefix takes the id out of the
    // legacy form: "anthropic/claude-opus-4" is not legacy.
    EXPECT_EQ(router::is_likely_legacy_claude_model_id(c.model), c.legacy_claude);
    // A gemini name wins over a foreign-looking provider, so "openai/gemini-proxy" is not foreign.
    // The match is narrow: "gpt-4.1" is caught, while "gpt4" and "o3" are not.
    EXPECT_EQ(router::is_likely_foreign_model_for_gemini(c.model), c.foreign_for_gemini);
  }
}

TEST(RouterRules, ClaudeSessionIdRules) {
  using std::nullopt;
  using Opt = std::optional<std::string>;
  // A value in the first argument suppresses the session id altogether, even with an explicit id,
  // continuation and a previous id all present.
  EXPECT_EQ(router::resolve_claude_session_id_for_engine_send(Opt("f"), Opt("s"), true, Opt("c")), nullopt);
  EXPECT_EQ(router::resolve_claude_session_id_for_engine_send(nullopt, Opt("s"), true, Opt("c")), Opt("s"));
  // The last argument is a fallback used only when continuing without an explicit id.
  EXPECT_EQ(router::resolve_claude_session_id_for_engine_send(nullopt, nullopt, true, Opt("c")), Opt("c"));
  // Continuing with nothing to continue gives no id; a fresh one is not invented here.
  EXPECT_EQ(router::resolve_claude_session_id_for_engine_send(nullopt, nullopt, true, nullopt), nullopt);
  EXPECT_EQ(router::resolve_claude_session_id_for_engine_send(nullopt, Opt("s"), false, Opt("c")), Opt("s"));
  // Without continuation the earlier id "c" must not leak into the new conversation. A new id is
  // generated instead, 36 characters long like a hyphenated UUID, so only its length and its
  // difference from "c" can be checked.
  auto fresh = router::resolve_claude_session_id_for_engine_send(nullopt, nullopt, false, Opt("c"));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->size(), 36u);
  EXPECT_NE(*fresh, "c");

  // With true, the second argument alone decides and the third is ignored. With false, an id comes
  // back only when both are present and equal, so "s" against "t" gives none.
  EXPECT_EQ(router::resolve_claude_auto_session_metadata_session_id(true, Opt("s"), nullopt), Opt("s"));
  EXPECT_EQ(router::resolve_claude_auto_session_metadata_session_id(true, nullopt, Opt("s")), nullopt);
  EXPECT_EQ(router::resolve_claude_auto_session_metadata_session_id(false, Opt("s"), Opt("s")), Opt("s"));
  EXPECT_EQ(router::resolve_claude_auto_session_metadata_session_id(false, Opt("s"), Opt("t")), nullopt);
  EXPECT_EQ(router::resolve_claude_auto_session_metadata_session_id(false, Opt("s"), nullopt), nullopt);

  // The root is trimmed first and then has to be an absolute path; relative and blank values count
  // as not given.
  EXPECT_EQ(router::normalize_spec_root(Opt("  /srv/specs  ")), Opt("/srv/specs"));
  EXPECT_EQ(router::normalize_spec_root(Opt("specs")), nullopt);
  EXPECT_EQ(router::normalize_spec_root(Opt("   ")), nullopt);
  EXPECT_FALSE(router::has_nonblank_image(std::vector<std::string>{"", "  "}));
  EXPECT_TRUE(router::has_nonblank_image(std::vector<std::string>{"", "/a.png"}));
}

TEST(RouterRules, GeminiItemIdsSplitSegments) {
  using K = router::GeminiRoutedItemKind;
  auto route = [](std::vector<K> kinds) {
    // The state starts anew for each sequence, so segment numbers in one expectation do not depend
    // on the sequences before it.
    router::GeminiRenderRoutingState state;
    std::vector<std::string> ids;
    for (auto kind : kinds) ids.push_back(router::next_gemini_routed_item_id(state, kind, "B"));
    return ids;
  };
  // The first text segment keeps the bare base id and later ones are numbered from 2. Text resumed
  // after reasoning becomes "B:text-2", and text after the boundary becomes "B:text-3"; the
  // boundary itself uses the base id.
  EXPECT_EQ(route({K::Text, K::Text, K::Reasoning, K::Text, K::Boundary, K::Text}),
            (std::vector<std::string>{"B", "B", "B:reasoning-seg-1", "B:text-2", "B", "B:text-3"}));
  // A neutral item does not close the open segment, so the reasoning after it continues under
  // number 1.
  EXPECT_EQ(route({K::Reasoning, K::Neutral, K::Reasoning}),
            (std::vector<std::string>{"B:reasoning-seg-1", "B", "B:reasoning-seg-1"}));
  // A boundary does close it, giving reasoning segment 2. Text is counted separately, so the first
  // text still gets the bare "B" after two reasoning segments.
  EXPECT_EQ(route({K::Reasoning, K::Boundary, K::Reasoning, K::Text}),
            (std::vector<std::string>{"B:reasoning-seg-1", "B", "B:reasoning-seg-2", "B"}));
}

TEST(RouterRules, TurnResultText) {
  struct Case {
    std::string value;
    std::optional<std::string> text;
  };
  // Text pieces are trimmed and joined with a newline, and a blank "text" falls through to
  // "message". The search through nested "result" objects is bounded: text under four wrappers is
  // found, under five it is not. Numbers, booleans and null yield no text.
  for (const auto& c : std::vector<Case>{
           {R"({"result":{"content":[{"text":"  one  "},{"text":"two"}]}})", "one\ntwo"},
           {R"({"text":"   ","message":" said "})", "said"},
           {R"({"result":{"result":{"result":{"result":{"text":"deep"}}}}})", "deep"},
           {R"({"result":{"result":{"result":{"result":{"result":{"text":"too deep"}}}}}})", std::nullopt},
           {R"({"response":{"output_text":"r"}})", "r"},
           {R"({"data":[1,true,null]})", std::nullopt},
           {R"("  plain ")", "plain"},
       }) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(router::extract_turn_result_text(json_of(c.value)), c.text);
  }
}

TEST(RouterRules, SyntheticMessageTextRule) {
  // An empty argument stands for a turn that completed with no result at all, since it could not
  // be parsed as JSON.
  auto completed = [](std::string result) {
    return events::TurnCompleted{"ws", result.empty() ? std::nullopt : std::optional(json_of(result))};
  };
  // Streamed text normally wins and the result only fills in when nothing was streamed.
  EXPECT_EQ(synthetic_agent_message_text(completed(""), "Hello"), "Hello");
  EXPECT_EQ(synthetic_agent_message_text(completed(R"({"result":"Done"})"), ""), "Done");
  EXPECT_EQ(synthetic_agent_message_text(completed(R"({"result":"Done"})"), "streamed"), "streamed");
  // A resolved synthetic approval reverses the preference: its result replaces the streamed text,
  // and without a result there is no message rather than a repeat of what was streamed.
  EXPECT_EQ(synthetic_agent_message_text(completed(R"({"syntheticApprovalResolved":true,"result":"Applied"})"),
                                         "streamed"),
            "Applied");
  EXPECT_EQ(synthetic_agent_message_text(completed(R"({"syntheticApprovalResolved":true})"), "streamed"),
            std::nullopt);
  EXPECT_EQ(synthetic_agent_message_text(completed(""), "  \n"), std::nullopt);

  auto started = [](std::string id, EngineType engine) { return events::SessionStarted{"ws", id, std::nullopt, engine}; };
  EXPECT_EQ(thread_id_after_session_started(EngineType::Claude, started("abc", EngineType::Claude)), "claude:abc");
  // A Claude forwarder takes the prefix from the event's engine, not its own, whereas the Gemini
  // one below ignores a session started by another engine. The placeholder "pending" and an empty
  // id never form a thread id.
  EXPECT_EQ(thread_id_after_session_started(EngineType::Claude, started("o1", EngineType::OpenCode)), "opencode:o1");
  EXPECT_EQ(thread_id_after_session_started(EngineType::Claude, started("pending", EngineType::Claude)), std::nullopt);
  EXPECT_EQ(thread_id_after_session_started(EngineType::Claude, started("", EngineType::Claude)), std::nullopt);
  EXPECT_EQ(thread_id_after_session_started(EngineType::Gemini, started("g", EngineType::Gemini)), "gemini:g");
  EXPECT_EQ(thread_id_after_session_started(EngineType::Gemini, started("c", EngineType::Claude)), std::nullopt);
}

TEST(RouterRules, StreamTimingObject) {
  auto event = [](std::string message) { return event_sink::AppServerEvent{"ws", json_of(message), std::nullopt}; };
  StreamTiming only_emit;
  only_emit.session_emitted_at_ms = 1000;
  // The marks go as the event's deferred member; written, they are in place.
  auto written = [](event_sink::AppServerEvent e) {
    // Serialises the event and parses it back, because the timing marks sit outside the message
    // until the event is written.
    std::string text;
    event_sink::append_json(text, e);
    return json_of(text)["message"];
  };
  // An older tolvexTiming is already present, to show that it is removed from the message and not
  // left beside the new marks.
  auto e = event(R"({"method":"m","params":{"tolvexTiming":"old"}})");
  attach_claude_stream_timing(e, only_emit, 990, 1005);
  ASSERT_TRUE(e.params_text);
  EXPECT_FALSE(e.message["params"].contains("tolvexTiming"));
  e.message = written(e);
  // Differences are clamped at zero: the forwarder received at 990 what the session emitted at
  // 1000, so sessionEmitToForwarderMs is 0, not -10. The emit delay is 1005 - 990 = 15. Marks that
  // were not taken appear as null instead of being omitted.
  EXPECT_EQ(json_text(e.message["params"]["tolvexTiming"]),
            json_text(json_of(R"({"appServerEmittedAtMs":1005,"firstStdoutLineAtMs":null,"firstStdoutToFirstValidEventMs":null,
              "firstTextDeltaAtMs":null,"firstValidEventToFirstTextDeltaMs":null,"firstValidStreamEventAtMs":null,
              "forwarderReceivedAtMs":990,"forwarderToAppServerEmitMs":15,"processSpawnStartedAtMs":null,
              "processSpawnedAtMs":null,"sessionEmitToForwarderMs":0,"sessionEmittedAtMs":1000,"source":"claude-stream",
              "spawnToStdinClosedMs":null,"stdinClosedAtMs":null,"stdinClosedToFirstStdoutMs":null,
              "stdinClosedToFirstTextDeltaMs":null,"stdinWriteStartedAtMs":null,"stdoutReceivedAtMs":null,
              "stdoutToAppServerEmitMs":null,"stdoutToSessionEmitMs":null,"turnStartedAtMs":null})")));

  StreamTiming spawn;
  spawn.process_spawn_started_at_ms = 400;
  spawn.session_emitted_at_ms = 1000;
  spawn.stdout_received_at_ms = 900;
  auto s = event(R"({"method":"m","params":{}})");
  attach_claude_stream_timing(s, spawn, 1010, 1020);
  // No stdin-closed mark is set, so the span ends at the session emit time: 1000 - 400 = 600.
  EXPECT_EQ(written(s)["params"]["tolvexTiming"]["spawnToStdinClosedMs"], 600);
  // Measured from the stdout mark to the final emit: 1020 - 900 = 120.
  EXPECT_EQ(written(s)["params"]["tolvexTiming"]["stdoutToAppServerEmitMs"], 120);

  // Marks need a params object to go into; with params missing or an array, the event stays as it
  // was and nothing is deferred.
  for (const char* unchanged : {R"({"method":"m"})", R"({"method":"m","params":[1]})"}) {
    auto u = event(unchanged);
    attach_claude_stream_timing(u, spawn, 1, 2);
    EXPECT_EQ(json_text(u.message), json_text(json_of(unchanged)));
    EXPECT_FALSE(u.params_text);
  }
  auto none = event(R"({"method":"m","params":{}})");
  attach_claude_stream_timing(none, std::nullopt, 1, 2);
  EXPECT_EQ(json_text(none.message), R"({"method":"m","params":{}})");
  EXPECT_FALSE(none.params_text);
}

TEST(ActiveProcessDiagnostics, StaleBoundaryAndOrder) {
  using active_processes::WorkspaceEntry;
  // Workspace "b" comes first on purpose, and pids 11 and 12 lie on either side of the stale
  // limit: an age of 300000 ms is a candidate, 299999 is not.
  std::vector<WorkspaceEntry> entries{
      {"b", EngineType::Gemini, {{11, 300000}, {12, 299999}}},
      {"a", EngineType::Claude, {{21, 0}}},
      {"a", EngineType::Gemini, {{31, 400000}}},
  };
  auto candidates = active_processes::collect_stale_child_candidates(entries);
  auto answer = active_processes::build_engine_active_process_diagnostics(5000000, entries, candidates);
  // The workspaces come out ordered by id, while the candidates keep the order of the entries, so
  // pid 11 of "b" precedes pid 31 of "a". The total counts processes, not entries: 2 + 1 + 1 = 4.
  EXPECT_EQ(json_of(types::to_answer_form(answer)), json_of(R"({"measured":true,"sampledAtMs":5000000,"totalActiveProcessCount":4,
    "workspaces":[
      {"workspaceId":"a","engine":"claude","activeProcessIds":[21],"registeredActiveProcesses":[{"pid":21,"registeredAgeMs":0}]},
      {"workspaceId":"a","engine":"gemini","activeProcessIds":[31],"registeredActiveProcesses":[{"pid":31,"registeredAgeMs":400000}]},
      {"workspaceId":"b","engine":"gemini","activeProcessIds":[11,12],"registeredActiveProcesses":[{"pid":11,"registeredAgeMs":300000},{"pid":12,"registeredAgeMs":299999}]}],
    "unsupportedReason":null,
    "osChildLiveness":{"evidenceClass":"unsupported","sampledAfterCloseMs":0,"sampledOsChildCount":null,"sampler":null,
      "rationale":"Runtime does not ship a cross-platform OS child process sampler. Registry total_active_process_count=0 means no handles are registered; it does NOT prove OS processes have been reaped."},
    "staleChildCandidates":[
      {"workspaceId":"b","engine":"gemini","pid":11,"registeredAgeMs":300000,"staleReason":"diagnostics-only-candidate","progressEvidence":"unsupported"},
      {"workspaceId":"a","engine":"gemini","pid":31,"registeredAgeMs":400000,"staleReason":"diagnostics-only-candidate","progressEvidence":"unsupported"}]})"));
  auto remote = active_processes::remote_engine_active_process_diagnostics(7);
  // The first 17 characters are enough to show that "measured" is written first and is false.
  EXPECT_EQ(types::to_answer_form(remote).substr(0, 17), R"({"measured":false)");
  EXPECT_EQ(remote.unsupported_reason, "active process diagnostics are only available for local runtime sessions");
  EXPECT_TRUE(remote.workspaces.empty());
}

TEST(CodexPromptText, Extractors) {
  using namespace codex_prompt;
  // Either the type or the assistant role can identify an agent message, but a conflicting type
  // such as "reasoning" overrules the role.
  EXPECT_TRUE(is_agent_message_item(json_of(R"({"type":"AgentMessage"})")));
  EXPECT_TRUE(is_agent_message_item(json_of(R"({"role":"Assistant"})")));
  EXPECT_TRUE(is_agent_message_item(json_of(R"({"role":"assistant","type":"message"})")));
  EXPECT_FALSE(is_agent_message_item(json_of(R"({"role":"assistant","type":"reasoning"})")));
  // A blank "text" ends the lookup here; "content" is not tried, unlike the fall-through in
  // extract_turn_result_text.
  EXPECT_EQ(text_from_content_value(json_of(R"({"text":"   ","content":"real"})")), std::nullopt);
  EXPECT_EQ(text_from_content_value(json_of(R"({"content":[{"text":"a"},{"x":1},"b"]})")), "ab");
  // An empty delta is still a delta and gives "", while an unrelated method gives no value even
  // though it carries a delta field.
  EXPECT_EQ(extract_codex_text_delta(json_of(R"({"method":"item/agentMessage/delta","params":{"delta":""}})")), "");
  EXPECT_EQ(extract_codex_text_delta(json_of(R"({"method":"item/other","params":{"delta":"x"}})")), std::nullopt);
  EXPECT_EQ(extract_codex_text_delta(json_of(R"({"method":"text/delta","params":{"part":{"text":"p"}}})")), "p");
  EXPECT_EQ(extract_agent_message_snapshot_text(
                json_of(R"({"method":"item/completed","params":{"item":{"type":"agentMessage","text":"all"}}})")),
            "all");
  // Items are trimmed and joined with a newline, unlike the content pieces above, which are joined
  // directly into "ab".
  EXPECT_EQ(extract_turn_completed_text(json_of(
                R"({"method":"turn/completed","params":{"turn":{"items":[{"type":"agentMessage","text":" x "},{"type":"agentMessage","text":"y"}]}}})")),
            "x\ny");
  EXPECT_EQ(extract_turn_completed_text(json_of(R"({"method":"turn/completed","params":{"text":"  ","result":"r"}})")),
            std::nullopt);
  EXPECT_EQ(extract_turn_completed_text(json_of(R"({"method":"turn/completed","params":{}})")), std::nullopt);

  EXPECT_EQ(json_text(sandbox_policy(std::nullopt, "/w", std::nullopt)), R"({"type":"readOnly"})");
  // An unknown mode falls back to read-only just as a missing one does, so a mistyped mode grants
  // no write access.
  EXPECT_EQ(json_text(sandbox_policy("something", "/w", std::nullopt)), R"({"type":"readOnly"})");
  EXPECT_EQ(json_text(sandbox_policy("full-access", "/w", std::nullopt)), R"({"type":"dangerFullAccess"})");
  // A third path equal to the workspace is not listed twice; a different one is appended after it.
  EXPECT_EQ(json_text(sandbox_policy("current", "/w", "/w")),
            R"({"networkAccess":true,"type":"workspaceWrite","writableRoots":["/w"]})");
  EXPECT_EQ(json_text(sandbox_policy("current", "/w", "/specs")),
            R"({"networkAccess":true,"type":"workspaceWrite","writableRoots":["/w","/specs"]})");
}

}  // namespace
}  // namespace tolvex::engine
