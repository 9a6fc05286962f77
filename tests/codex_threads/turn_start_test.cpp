// Starting a turn: the "turn/start" params for the access modes, plan
// enforcement, images and openspec roots, and the two retries, against a scripted
// app-server that keeps what it was sent.
#include "codex_threads/turn_start.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "codex_threads/scripted_app_server.h"
#include "core/deadline.h"
#include "support/json_text.h"

namespace tolvex::codex_threads {
namespace {

using nlohmann::json;
using testing::json_of;
using testing::json_text;

// The script gives no id. The answer a caller sees carries one, as the comparisons with "id":1
// show.
const json kOk = json_of(R"({"result":{"turn":{"id":"u1"}}})");

// Access mode, effort, images, language, spec root and collaboration mode keep their defaults, so
// each test sets only what it is about.
TurnStartRequest request(std::string text = "hello") {
  TurnStartRequest r;
  r.workspace_id = "ws";
  r.thread_id = "t1";
  r.text = std::move(text);
  r.model = "gpt-test";
  return r;
}

TEST(CodexTurnStart, ExecutionPolicyTable) {
  // Access modes are trimmed and matched without regard to case, and a missing mode acts like
  // "current". The last row is the fallback: an unknown mode gets the read-only sandbox, not the
  // workspace one.
  struct Case {
    std::optional<std::string> access;
    std::string mode;
    bool enforcement;
    const char* sandbox;
    const char* approval;
    // The override reason follows from plan mode with enforcement and not from a difference in
    // policy: "read-only" in plan mode reports one although its sandbox is the same without it.
    bool overridden;
  } cases[] = {
      {std::nullopt, "code", true, R"({"networkAccess":true,"type":"workspaceWrite","writableRoots":["/ws"]})", "on-request", false},
      {"current", "code", true, R"({"networkAccess":true,"type":"workspaceWrite","writableRoots":["/ws"]})", "on-request", false},
      // "Ask first" asks before each command and file change.
      {" Default ", "code", true, R"({"networkAccess":true,"type":"workspaceWrite","writableRoots":["/ws"]})", "untrusted", false},
      {"read-only", "code", true, R"({"type":"readOnly"})", "on-request", false},
      {" READ-ONLY ", "code", true, R"({"type":"readOnly"})", "on-request", false},
      {"full-access", "code", true, R"({"type":"dangerFullAccess"})", "never", false},
      {"full-access", "plan", true, R"({"type":"readOnly"})", "on-request", true},
      {"full-access", "plan", false, R"({"type":"dangerFullAccess"})", "never", false},
      {"read-only", "plan", true, R"({"type":"readOnly"})", "on-request", true},
      // An access mode this version does not know grants the least.
      {"write-everything", "code", true, R"({"type":"readOnly"})", "on-request", false},
  };
  for (const auto& c : cases) {
    auto p = resolve_execution_policy(c.access, "/ws", std::nullopt, c.mode, c.enforcement);
    EXPECT_EQ(json_text(p.sandbox_policy), c.sandbox) << c.access.value_or("<none>") << " " << c.mode;
    EXPECT_EQ(p.approval_policy, c.approval) << c.access.value_or("<none>");
    EXPECT_EQ(p.override_reason.has_value(), c.overridden) << c.access.value_or("<none>");
  }
  // This runs the normaliser and the policy together, because the root passes through both before
  // it reaches the sandbox.
  auto roots = [](std::optional<std::string> spec) {
    return json_text(resolve_execution_policy(std::nullopt, "/ws", normalize_custom_spec_root(spec), "code", true)
                         .sandbox_policy["writableRoots"]);
  };
  // An absolute root is trimmed and goes before the workspace. A relative one is dropped, and one
  // equal to the workspace is not listed twice.
  EXPECT_EQ(roots(" /spec "), R"(["/spec","/ws"])");
  EXPECT_EQ(roots("relative/spec"), R"(["/ws"])");
  EXPECT_EQ(roots("/ws"), R"(["/ws"])");
}

TEST(CodexTurnStart, SmallReadersTable) {
  // A missing effort becomes "low"; a given one is trimmed and otherwise kept.
  EXPECT_EQ(json_text(build_reasoning_config(std::nullopt)), R"({"effort":"low","summary":"concise"})");
  EXPECT_EQ(json_text(build_reasoning_config(" high ")), R"({"effort":"high","summary":"concise"})");
  // A language tag is reduced to "zh" or "en", whatever its case or region. Another language gives
  // no value at all, not a default.
  EXPECT_EQ(normalize_preferred_language(" ZH-Hans"), "zh");
  EXPECT_EQ(normalize_preferred_language("English"), "en");
  EXPECT_EQ(normalize_preferred_language("fr"), std::nullopt);
  EXPECT_EQ(json_text(build_turn_input("  word  ", std::vector<std::string>{" data:image/png;base64,AA", "HTTPS://x/y.png",
                                                                           "https://x/z.png", "  ", "/tmp/a.png"})),
            R"([{"text":"word","type":"text"},{"type":"image","url":"data:image/png;base64,AA"},)"
            R"({"path":"HTTPS://x/y.png","type":"localImage"},{"type":"image","url":"https://x/z.png"},)"
            R"({"path":"/tmp/a.png","type":"localImage"}])");
  // Only gaps are filled. The blank model takes the trimmed "gpt-x", while "high" is already set
  // and wins over "low".
  auto defaults = ensure_collaboration_mode_defaults(json_of(R"({"mode":"plan","settings":{"model":" ","reasoning_effort":"high"}})"),
                                                     " gpt-x ", "low");
  EXPECT_EQ(json_text(defaults), R"({"mode":"plan","settings":{"model":"gpt-x","reasoning_effort":"high"}})");
  // A mode that is a plain string is replaced by an object with empty settings, so the word "plan"
  // does not survive.
  EXPECT_EQ(json_text(ensure_collaboration_mode_defaults(json("plan"), std::nullopt, std::nullopt)), R"({"settings":{}})");

  // With no text item to extend, the policy is put in as a new item at the front.
  json only_image = json_of(R"([{"type":"localImage","path":"/a.png"}])");
  inject_mode_fallback_prompt(only_image, "code");
  EXPECT_EQ(only_image[0]["type"], "text");
  EXPECT_TRUE(only_image[0]["text"].get<std::string>().starts_with("Execution policy (default mode)"));
  // With a text item present, the policy is written into the first one, ahead of the trimmed user
  // text. Later text items are left alone.
  json text_first = json_of(R"([{"type":"text","text":"  do it "},{"type":"text","text":"second"}])");
  inject_mode_fallback_prompt(text_first, "plan");
  EXPECT_TRUE(text_first[0]["text"].get<std::string>().ends_with("\n\nUser request:\ndo it"));
  EXPECT_TRUE(text_first[0]["text"].get<std::string>().starts_with("Execution policy (plan mode fallback)"));
  EXPECT_EQ(text_first[1]["text"], "second");

  // Naming the capability is not enough: the message must also name the collaboration mode field
  // of "turn/start". Otherwise an unrelated refusal would switch the mode off.
  EXPECT_TRUE(is_collaboration_mode_capability_error(json_of(
      R"({"error":{"message":"turn/start.collaborationMode requires experimentalApi Capability"}})")));
  EXPECT_FALSE(is_collaboration_mode_capability_error(json_of(R"({"error":{"message":"experimentalApi capability"}})")));
  // The first 24 characters are the 21 of the marker with its colon, then "45:", so the seconds
  // sit at a fixed place for a reader of the text.
  EXPECT_EQ(first_packet_timeout_text(std::chrono::seconds(45)).substr(0, 24), "FIRST_PACKET_TIMEOUT:45:");
}

TEST(CodexTurnStart, ParamsTheChildReceives) {
  // One reply is scripted, and the server keeps each request it gets, so the checks below look at
  // what was really sent.
  testing::ScriptedAppServer server({{"turn/start", {kOk}}});
  auto r = request("  hi there ");
  r.access_mode = "full-access";
  r.effort = " medium ";
  r.images = std::vector<std::string>{"/tmp/shot.png"};
  r.preferred_language = "en-GB";
  r.custom_spec_root = "/specs";
  r.collaboration_mode = json_of(R"({"mode":"plan"})");
  auto answer = send_user_message_core(server.sessions, r);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(json_text(*answer), json_text(json_of(R"({"id":1,"result":{"turn":{"id":"u1"}}})")));
  auto sent = server.received("turn/start");
  ASSERT_EQ(sent.size(), 1u);
  const auto& p = sent[0]["params"];
  EXPECT_EQ(p["threadId"], "t1");
  EXPECT_EQ(p["cwd"], "/ws");
  EXPECT_EQ(json_text(p["input"]), R"([{"text":"hi there","type":"text"},{"path":"/tmp/shot.png","type":"localImage"}])");
  // A plan turn under enforcement reads only, whatever the access mode.
  EXPECT_EQ(json_text(p["sandboxPolicy"]), R"({"type":"readOnly"})");
  EXPECT_EQ(p["approvalPolicy"], "on-request");
  EXPECT_EQ(p["model"], "gpt-test");
  // The effort goes out as it was given, blanks included, while the same value inside "reasoning"
  // is trimmed.
  EXPECT_EQ(p["effort"], " medium ");
  EXPECT_EQ(json_text(p["reasoning"]), R"({"effort":"medium","summary":"concise"})");
  EXPECT_EQ(p["preferredLanguage"], "en");
  // The mode came without settings, so the model of the request was filled in before sending.
  EXPECT_EQ(p["collaborationMode"]["settings"]["model"], "gpt-test");
  // The effective mode is kept per thread in the session, apart from the parameters that went out.
  EXPECT_EQ(server.session->get_thread_effective_mode("t1"), "plan");

  // Nothing to send: no request.
  auto empty = send_user_message_core(server.sessions, request("   "));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "empty user message");
  // The count is still one, so the blank message was refused before anything reached the server.
  EXPECT_EQ(server.received("turn/start").size(), 1u);
  auto missing = request();
  missing.workspace_id = "other";
  EXPECT_EQ(send_user_message_core(server.sessions, missing).error(), "workspace not connected");
}

TEST(CodexTurnStart, UnknownThreadIsResumedAndRetriedTwice) {
  // The waits before the two retries are cut to a millisecond. The overrides last as long as these
  // objects, so they cover both blocks below.
  core::ScopedTimeoutOverride first("codex_threads.resume_retry_first", std::chrono::milliseconds(1));
  core::ScopedTimeoutOverride second("codex_threads.resume_retry_second", std::chrono::milliseconds(1));
  json not_found = json_of(R"({"error":{"message":"Thread Not Found: t1"}})");
  {
    testing::ScriptedAppServer server({{"turn/start", {not_found, kOk}}});
    auto answer = send_user_message_core(server.sessions, request());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["result"]["turn"]["id"], "u1");
    // One refusal leads to one resume, and then the turn is sent again with the same parameters.
    EXPECT_EQ(server.received("thread/resume").size(), 1u);
    auto turns = server.received("turn/start");
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(json_text(turns[0]["params"]), json_text(turns[1]["params"]));
  }
  {
    // A single scripted reply answers all three requests, so the last entry of a script repeats
    // once the list is used up.
    testing::ScriptedAppServer server({{"turn/start", {not_found}}});
    auto answer = send_user_message_core(server.sessions, request());
    ASSERT_TRUE(answer) << answer.error();
    // The id 1 marks this as the answer to the first request; the two later refusals are not what
    // the caller sees. The call itself still succeeds, with the error inside the answer.
    EXPECT_EQ(json_text(*answer), json_text(json_of(R"({"id":1,"error":{"message":"Thread Not Found: t1"}})")))
        << "after three refusals the first answer stands";
    EXPECT_EQ(server.received("turn/start").size(), 3u);
  }
}

TEST(CodexTurnStart, RefusedCollaborationModeIsDroppedForTheSession) {
  json refused =
      json_of(R"({"error":{"message":"turn/start.collaborationMode requires the experimentalApi capability"}})");
  // The refusal answers the first turn, and the success answers the retry and the later "next"
  // turn.
  testing::ScriptedAppServer server({{"turn/start", {refused, kOk}}});
  auto r = request("build it");
  r.collaboration_mode = json_of(R"({"mode":"default"})");
  auto answer = send_user_message_core(server.sessions, r);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_FALSE(answer->contains("error"));
  auto turns = server.received("turn/start");
  ASSERT_EQ(turns.size(), 2u);
  EXPECT_TRUE(turns[0]["params"].contains("collaborationMode"));
  // The retry leaves the field out and carries the mode as text at the front of the input, so the
  // policy still reaches the model.
  EXPECT_FALSE(turns[1]["params"].contains("collaborationMode"));
  EXPECT_TRUE(turns[1]["params"]["input"][0]["text"].get<std::string>().starts_with("Execution policy (default mode)"));
  // The refusal is remembered on the session and not on the thread, so it holds for other threads
  // too.
  EXPECT_FALSE(server.session->collaboration_mode_supported.load());
  // The requested "default" is recorded as "code", the name that the policy functions use.
  EXPECT_EQ(server.session->get_thread_effective_mode("t1"), "code");

  ASSERT_TRUE(send_user_message_core(server.sessions, request("next")));
  auto later = server.received("turn/start");
  // The count rises by one only, so the later turn went through without a refusal and a retry of
  // its own.
  ASSERT_EQ(later.size(), 3u);
  EXPECT_FALSE(later[2]["params"].contains("collaborationMode"));
}

TEST(CodexTurnStart, NoFirstAnswerIsAFirstPacketTimeOut) {
  // The bound is cut to one second so the test ends soon. It also appears as the "1" in the
  // expected error.
  core::ScopedTimeoutOverride bound("app_server.initial_turn_start", std::chrono::seconds(1));
  testing::ScriptedAppServer server({{"turn/start", {json("hang")}}});
  auto answer = send_user_message_core(server.sessions, request());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "FIRST_PACKET_TIMEOUT:1:Timed out waiting for initial response. Network, proxy, or upstream service load "
            "may be causing delay. Please retry.");
}

}  // namespace
}  // namespace tolvex::codex_threads
