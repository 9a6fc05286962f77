// Hidden helper threads against a scripted app-server: what is sent, what is
// captured instead of reaching the page, and the clean-up on every path.

#include "codex_commands/helper_threads.h"

#include <gtest/gtest.h>

#include "codex_threads/scripted_app_server.h"
#include "core/deadline.h"
#include "support/json_text.h"
#include "types/json_io.h"

namespace tolvex::codex_commands {
namespace {

using nlohmann::json;
using testing::ScriptedAppServer;

// The text is taken as json rather than as a string, so that a test can also send a delta of the
// wrong type, as the number 7 is below.
json delta(const std::string& thread, const json& text) {
  return {{"method", "item/agentMessage/delta"}, {"params", {{"threadId", thread}, {"delta", text}}}};
}
// The thread id is written last and so replaces a threadId already in `extra`. It sits at the top
// level of params, beside fields such as "turn" or "error".
json note(const std::string& method, const std::string& thread, json extra = json::object()) {
  extra["threadId"] = thread;
  return {{"method", method}, {"params", std::move(extra)}};
}

// The answer starts as an error, so a run that never assigned it can't pass for a successful one.
struct Run {
  std::vector<json> emitted;
  std::vector<json> recorded;
  Result<std::string> answer = Err("not run");
};

// Makes one helper run with hooks that store what they are given. The hooks hold references to the
// local `out`, which outlives the blocking call to run_helper_thread; the answer is put in the
// same struct, so a test can check all three together.
Run run(ScriptedAppServer& server, const HelperThreadKind& kind = kTitleHelper) {
  Run out;
  HelperThreadHooks hooks;
  hooks.emit = [&](const std::string& workspace, json message) {
    // The padded id shows that the workspace reaches the hook exactly as the caller gave it,
    // without trimming.
    EXPECT_EQ(workspace, " ws ");
    out.emitted.push_back(std::move(message));
  };
  hooks.record_hidden_session = [&](const std::string&, const std::string& thread, const json& metadata) {
    out.recorded.push_back({{"thread", thread}, {"metadata", metadata}});
  };
  out.answer = run_helper_thread(server.session, " ws ", "the prompt", kind, hooks);
  return out;
}

// The answer is built from t1's text deltas alone: "Add" + " login" + " page". The delta 7 is
// skipped because it is no string, and the one for "other" belongs to another thread. The
// item/completed note stands before " page" to show that a finished item does not end the turn;
// turn/completed does.
TEST(HelperThreads, CapturesTheTurnAndCleansUp) {
  // Answers are listed by method. The messages under "then" are the notifications that follow the
  // response to turn/start, in the order written.
  ScriptedAppServer server({{"thread/start", {json{{"result", {{"thread", {{"id", "t1"}}}}}}}},
                            {"turn/start",
                             {json{{"result", json::object()},
                                   {"then", json::array({note("turn/started", "t1"), delta("t1", "Add"),
                                                         delta("t1", 7), delta("t1", " login"),
                                                         note("item/completed", "t1"), delta("other", "x"),
                                                         delta("t1", " page"), note("turn/completed", "t1")})}}}}},
                           "/work/ws");
  auto r = run(server);
  ASSERT_TRUE(r.answer) << r.answer.error();
  EXPECT_EQ(*r.answer, "Add login page");

  // Comparing whole texts also catches an added field. The keys stand in alphabetical order
  // because nlohmann::json sorts them. The cwd is the path the scripted server was built with, not
  // the " ws " passed to the run.
  EXPECT_EQ(testing::json_text(server.received("thread/start")[0]["params"]),
            R"({"approvalPolicy":"never","cwd":"/work/ws"})");
  // The turn repeats the approval policy and cwd of the thread and adds a read-only sandbox, so
  // the helper can neither ask the user for approval nor write files.
  EXPECT_EQ(testing::json_text(server.received("turn/start")[0]["params"]),
            R"({"approvalPolicy":"never","cwd":"/work/ws","input":[{"text":"the prompt","type":"text"}],)"
            R"("sandboxPolicy":{"type":"readOnly"},"threadId":"t1"})");
  // Polled for, because the archive request need not have reached the server by the time the
  // answer is returned.
  ASSERT_TRUE(testing::eventually([&] { return server.received("thread/archive").size() == 1; }));
  EXPECT_EQ(server.received("thread/archive")[0]["params"]["threadId"], "t1");

  // Exactly one message goes through the emit hook, the one that tells the page to hide t1. The
  // size is asserted first because the next check indexes the vector.
  ASSERT_EQ(r.emitted.size(), 1u);
  EXPECT_EQ(testing::json_text(r.emitted[0]),
            R"({"method":"codex/backgroundThread","params":{"action":"hide","threadId":"t1"}})");
  // The hidden session is recorded once, with the purpose that belongs to the title kind this run
  // used by default.
  ASSERT_EQ(r.recorded.size(), 1u);
  EXPECT_EQ(testing::json_text(r.recorded[0]["metadata"]),
            R"({"autoArchive":true,"createdBy":"system","ownerFeature":"threads","sessionPurpose":"title-generation",)"
            R"("visibility":"hidden"})");

  // Only the other thread's delta reached the page; none of t1's did.
  auto to_page = server.sink->messages();
  // Waits until something has arrived, since the loop below would pass on an empty list without
  // checking anything. The lambda refreshes `to_page` on each try, so the loop sees the copy that
  // ended the wait.
  ASSERT_TRUE(testing::eventually([&] {
    to_page = server.sink->messages();
    return !to_page.empty();
  }));
  // A message without a threadId yields the empty default and so counts as not being t1's.
  for (const auto& m : to_page) EXPECT_NE(m["params"].value("threadId", ""), "t1") << testing::json_text(m);
  // Once the run is over, t1 must no longer be registered with the session as a background thread.
  EXPECT_FALSE(server.session->has_background_threads());
}

TEST(HelperThreads, Failures) {
  // `archived` tells whether the run got as far as a usable thread id. If it did, the thread has
  // to be archived even though the turn failed; if not, no turn may be started and nothing
  // recorded. `kind` selects the wording of the fallback errors, "title" or "metadata".
  struct Case {
    const char* name;
    ScriptedAppServer::Answers answers;
    const HelperThreadKind* kind;
    std::string error;
    bool archived;
  };
  // The id is given as result.threadId here, not as result.thread.id as in the test above, so both
  // places are used in a complete run.
  const json started = {{"result", {{"threadId", "t2"}}}};
  const Case cases[] = {
      {"thread start error without message",
       {{"thread/start", {json{{"error", {{"code", 1}}}}}}},
       &kTitleHelper,
       "Unknown error starting title thread",
       false},
      {"thread id of the wrong type is not looked past",
       {{"thread/start", {json{{"result", {{"threadId", 7}, {"thread", {{"id", "t"}}}}}}}}},
       &kTitleHelper,
       R"(Failed to get threadId from thread/start response: {"id":)",
       false},
      {"turn start error", {{"thread/start", {started}}, {"turn/start", {json{{"error", {{"message", "busy"}}}}}}},
       &kRunMetadataHelper, "busy", true},
      {"turn error object",
       {{"thread/start", {started}},
        {"turn/start", {json{{"result", json::object()}, {"then", {note("turn/error", "t2", {{"error", {{"x", 1}}}})}}}}}},
       &kRunMetadataHelper,
       "Unknown error during metadata generation",
       true},
      {"turn error text",
       {{"thread/start", {started}},
        {"turn/start", {json{{"result", json::object()}, {"then", {note("turn/error", "t2", {{"error", "quota exceeded"}})}}}}}},
       &kTitleHelper,
       "quota exceeded",
       true},
      {"a failed turn",
       {{"thread/start", {started}},
        {"turn/start", {json{{"result", json::object()},
                             {"then", {note("turn/completed", "t2",
                                            {{"turn", {{"status", "failed"}, {"error", {{"message", "refused: 503"}}}}}})}}}}}},
       &kTitleHelper,
       "refused: 503",
       true},
      {"a failed turn without its text",
       {{"thread/start", {started}},
        {"turn/start", {json{{"result", json::object()},
                             {"then", {note("turn/completed", "t2", {{"turn", {{"status", "failed"}}}})}}}}}},
       &kRunMetadataHelper,
       "Unknown error during metadata generation",
       true},
      {"no completion within the limit",
       {{"thread/start", {started}}, {"turn/start", {json{{"result", json::object()}, {"then", {delta("t2", "partial")}}}}}},
       &kTitleHelper,
       "Timeout waiting for thread title generation",
       true},
  };
  // Shortens the title limit to 300 ms for the whole loop, so the case whose turn sends one delta
  // and never completes ends quickly. The text "partial" received by then is not returned as an
  // answer.
  core::ScopedTimeoutOverride quick("codex_commands.title_generation", std::chrono::milliseconds(300));
  // Each case gets its own server, so the requests counted below come from that case alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedAppServer server(c.answers);
    auto r = run(server, *c.kind);
    ASSERT_FALSE(r.answer);
    // An expected error ending in an open id field is a prefix, not the full text. One case has
    // this form, the one with the numeric thread id.
    if (c.error.ends_with(R"({"id":)")) {
      // The whole response follows; its request id is the session's own.
      EXPECT_TRUE(r.answer.error().starts_with(c.error)) << r.answer.error();
      // The response holds a usable thread.id "t" beside the numeric threadId. The run must still
      // fail: a threadId that is present but of the wrong type is an error, not a reason to try
      // the next place.
      EXPECT_TRUE(r.answer.error().ends_with(R"(,"result":{"thread":{"id":"t"},"threadId":7}})")) << r.answer.error();
    } else {
      EXPECT_EQ(r.answer.error(), c.error);
    }
    // The thread t2 exists on the server from the moment thread/start succeeds, so each later
    // failure, the timeout included, has to archive it and release it from the session.
    if (c.archived) {
      ASSERT_TRUE(testing::eventually([&] { return server.received("thread/archive").size() == 1; }));
      EXPECT_FALSE(server.session->has_background_threads());
    } else {
      EXPECT_TRUE(r.recorded.empty());
      EXPECT_TRUE(server.received("turn/start").empty());
    }
  }
}

// The id is found both inside a "result" wrapper and in a bare object, as threadId or as
// thread.id. With neither present the lookup returns an empty value.
TEST(HelperThreads, ThreadIdPlaces) {
  EXPECT_EQ(helper_thread_id(json{{"result", {{"thread", {{"id", "t1"}}}}}}), "t1");
  EXPECT_EQ(helper_thread_id(json{{"threadId", "t2"}}), "t2");
  EXPECT_EQ(helper_thread_id(json{{"thread", {{"id", "t3"}}}}), "t3");
  EXPECT_FALSE(helper_thread_id(json{{"result", json::object()}}));
}

TEST(ThreadTitles, PromptAndAnswer) {
  // The message is trimmed and put at the very end of the prompt. With no language given, the
  // output language is English.
  auto prompt = thread_title_prompt("  fix the login redirect  ", std::nullopt);
  EXPECT_EQ(prompt.find('\n'), 189u);  // the instruction is 190 bytes with its line feed
  EXPECT_TRUE(prompt.ends_with("Output language: English.\n\nFirst user message:\nfix the login redirect")) << prompt;
  // The language is compared after trimming and without regard to case, so " ZH-Hans " is
  // accepted.
  for (const char* chinese : {" ZH-Hans ", "zh", "zh-cn", "Chinese"})
    EXPECT_NE(thread_title_prompt("x", chinese).find("Output language: Simplified Chinese."), std::string::npos)
        << chinese;
  // Codes are matched whole, not by their "zh" prefix: "zh-TW" gets English, as do unknown codes
  // and the empty string.
  for (const char* english : {"zh-TW", "cn", "ja", ""})
    EXPECT_NE(thread_title_prompt("x", english).find("Output language: English."), std::string::npos) << english;

  struct Case {
    std::string answer;
    Result<std::string> title;
  };
  // Only the first line of an answer counts. It is stripped of outer blanks and of repeated
  // quotes, so the doubly quoted second case gives Quoted Title. An empty first line is an error
  // even when a title follows on the second.
  const Case cases[] = {
      {"Login Redirect Fix\nThe user wants...", "Login Redirect Fix"},
      {"  \"\"Quoted Title\"\"  \r\nmore", "Quoted Title"},
      {"\nTitle On Second Line", Err("No thread title was generated")},
      {"", Err("No thread title was generated")},
      {"\"\"", Err("No thread title was generated")},
  };
  for (const auto& c : cases) EXPECT_EQ(title_from_answer(c.answer), c.title) << c.answer;
}

TEST(RunMetadata, PromptAndAnswer) {
  auto prompt = run_metadata_prompt(" \n fix the login loop \n");
  // The fixed part is 761 bytes and the trimmed task 18, so 779 in all; blanks kept around the
  // task would make it longer.
  EXPECT_EQ(prompt.size(), 761u + std::string("fix the login loop").size());
  EXPECT_TRUE(prompt.ends_with("Task:\nfix the login loop"));

  struct Case {
    std::string answer;
    Result<std::string> json_answer;
  };
  // Prose around the object is ignored, but two objects in one answer are an error instead of the
  // first one winning. Worktree names are put in lower case with blanks as hyphens, and one
  // without a slash gets "/task" added. The snake-case key is used when the camel-case one is
  // absent, not when it is null. The title is checked first, so {"worktreeName":5} reports the
  // missing title.
  const Case cases[] = {
      {R"(Sure. {"title":" Fix Login Loop ","worktreeName":"Fix/Login Page"} Done.)",
       R"({"title":"Fix Login Loop","worktreeName":"fix/login-page"})"},
      {R"({"title":"Docs","worktree_name":"docs"})", R"({"title":"Docs","worktreeName":"docs/task"})"},
      {R"({"title":"X","worktreeName":null,"worktree_name":"fix/a"})", Err("Missing worktree name in metadata")},
      {R"({"title":"   ","worktreeName":"fix/a"})", Err("Missing title in metadata")},
      {R"({"worktreeName":5})", Err("Missing title in metadata")},
      {R"({"title":"A"} {"title":"B"})", Err("Failed to parse metadata JSON")},
      {"  \n ", Err("No metadata was generated")},
  };
  for (const auto& c : cases) {
    auto got = run_metadata_from_answer(c.answer);
    // `json_answer` holds either the expected text or the expected error, and that decides which
    // side is checked. Comparing the serialized form pins the key names too.
    if (c.json_answer) {
      ASSERT_TRUE(got) << c.answer << ": " << got.error();
      EXPECT_EQ(types::to_answer_form(*got), *c.json_answer);
    } else {
      ASSERT_FALSE(got) << c.answer;
      EXPECT_EQ(got.error(), c.json_answer.error());
    }
  }
}

}  // namespace
}  // namespace tolvex::codex_commands
