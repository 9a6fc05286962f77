// The readers of app-server answers, the session key, and the start retry's
// text classifiers and fallback record.
#include "codex_threads/thread_ops.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "codex_threads/start_thread_retry.h"
#include "support/json_text.h"

namespace tolvex::codex_threads {
namespace {

using nlohmann::json;
using testing::json_of;

TEST(CodexThreadOps, SessionKeyForProvider) {
  // The profile is trimmed first. None, blank and "__disk__" all mean the workspace's default
  // session, keyed by the bare id. The disk name must match in full, so "__disk_1" is treated as
  // an ordinary profile with its own key.
  struct Case {
    std::optional<std::string> profile;
    std::string key;
  } cases[] = {
      {std::nullopt, "ws"},        {"", "ws"},
      {"   ", "ws"},               {"__disk__", "ws"},
      {" __disk__ ", "ws"},        {"openai", "codex::ws::openai"},
      {" openai ", "codex::ws::openai"}, {"__disk_1", "codex::ws::__disk_1"},
  };
  for (const auto& c : cases) EXPECT_EQ(session_key_for_provider("ws", c.profile), c.key) << c.profile.value_or("<none>");
  // An empty map shows the text a caller gets when no session is held under the key.
  SessionMap sessions;
  auto missing = get_session_clone(sessions, "ws");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "workspace not connected");
}

TEST(CodexThreadOps, AnswerReaders) {
  // A key that is present ends the search even when its value is unusable: a null threadId hides
  // "t2", and the number 7 hides the top-level "t4". A parent id is read only inside the result,
  // its own field before the nested thread's. An error object without a message does not end the
  // search, so the inner error is still found.
  struct Case {
    const char* answer;
    std::optional<std::string> thread, parent, error;
  } cases[] = {
      {R"({"result":{"thread":{"id":"t1"}}})", "t1", {}, {}},
      {R"({"result":{"threadId":null,"thread_id":"t2"}})", {}, {}, {}},
      {R"({"threadId":"t3"})", "t3", {}, {}},
      {R"({"result":{"threadId":7},"threadId":"t4"})", {}, {}, {}},
      {R"({"result":{"threadId":"c","parentId":"p","thread":{"parentId":"q"}}})", "c", "p", {}},
      {R"({"result":{"thread":{"id":"c","parent_id":"q"}}})", "c", "q", {}},
      {R"({"parentId":"top"})", {}, {}, {}},
      {R"({"error":{"message":"boom"}})", {}, {}, "boom"},
      {R"({"error":"plain"})", {}, {}, "plain"},
      {R"({"error":{"code":1},"result":{"error":{"message":"inner"}}})", {}, {}, "inner"},
      {R"({"error":{"code":1}})", {}, {}, {}},
  };
  for (const auto& c : cases) {
    auto answer = json_of(c.answer);
    EXPECT_EQ(extract_thread_id_from_response(answer), c.thread) << c.answer;
    EXPECT_EQ(extract_parent_thread_id_from_response(answer), c.parent) << c.answer;
    EXPECT_EQ(extract_error_message_from_response(answer), c.error) << c.answer;
  }
}

TEST(CodexThreadOps, ThreadStartValidation) {
  auto ok = validate_thread_start_response(json_of(R"({"id":1,"result":{"thread":{"id":"t"}}})"));
  ASSERT_TRUE(ok);
  // A valid answer is passed through unchanged, with the request id and the result wrapper,
  // because callers read the thread from that envelope.
  EXPECT_EQ(testing::json_text(*ok), R"({"id":1,"result":{"thread":{"id":"t"}}})");
  // An error wins even when the answer also holds a thread id. Otherwise the message describes the
  // shape alone: key names are quoted and escaped as JSON, their values are left out, and an
  // answer that is not an object gives two empty lists. An error inside the result sets has_error
  // even without a message.
  struct Case {
    const char* answer;
    std::string error;
  } cases[] = {
      {R"({"error":{"message":"denied"},"result":{"thread":{"id":"t"}}})", "thread/start failed: denied"},
      {R"({"error":"plain"})", "thread/start failed: plain"},
      {R"({"id":1,"result":{}})",
       R"(invalid_thread_start_response: root_keys=["id", "result"]; result_keys=[]; has_error=false)"},
      {R"({"result":{"error":{"code":2},"x\"y":1}})",
       R"(invalid_thread_start_response: root_keys=["result"]; result_keys=["error", "x\"y"]; has_error=true)"},
      {R"([1])", R"(invalid_thread_start_response: root_keys=[]; result_keys=[]; has_error=false)"},
  };
  for (const auto& c : cases) {
    auto failed = validate_thread_start_response(json_of(c.answer));
    ASSERT_FALSE(failed) << c.answer;
    EXPECT_EQ(failed.error(), c.error);
  }
}

TEST(CodexThreadOps, TextClassifiers) {
  // The phrase may stand anywhere in the text, in any letter case, with spaces or underscores
  // between the words.
  EXPECT_TRUE(is_thread_not_found_error_message("x THREAD NOT FOUND: abc"));
  EXPECT_TRUE(is_thread_not_found_error_message("Conversation_Not_Found"));
  EXPECT_FALSE(is_thread_not_found_error_message("no such thread"));

  EXPECT_TRUE(is_stopping_runtime_race_error("Runtime stopped: Manual Shutdown requested"));
  EXPECT_TRUE(is_stopping_runtime_race_error("[RUNTIME_ENDED] stopped after 3s"));
  // The tag alone is not enough. A runtime that "stopped" counts as the race, while one that
  // "exited" does not and must not be acquired again on this ground.
  EXPECT_FALSE(is_stopping_runtime_race_error("[runtime_ended] exited"));

  // The word hook has to come with a sign that the start itself failed, so "a hook ran" is no
  // trigger. A plain timeout is none either.
  struct Case {
    const char* text;
    bool trigger;
  } triggers[] = {
      {"thread/start failed: SessionStart hook failed with exit 2", true},
      {"invalid_thread_start_response: root_keys=[]", true},
      {"request timed out", false},
      {"hook blocked thread/start", true},
      {"a hook ran", false},
  };
  for (const auto& c : triggers) EXPECT_EQ(is_hook_safe_fallback_trigger(c.text), c.trigger) << c.text;
}

TEST(CodexThreadOps, HookSafeFallbackRecord) {
  // The summary is kept to one line: outer spaces are trimmed and the newline between "failed" and
  // "exit" becomes a space.
  auto marked = attach_hook_safe_fallback_metadata(json_of(R"({"result":{"thread":{"id":"t"}}})"),
                                                   "  thread/start failed: SessionStart hook failed\nexit 2 ");
  auto& record = marked["tolvexHookSafeFallback"];
  EXPECT_EQ(record["mode"], "session-hooks-disabled");
  EXPECT_EQ(record["reason"], "sessionstart_hook_failure");
  EXPECT_EQ(record["primaryFailureSummary"], "thread/start failed: SessionStart hook failed exit 2");
  EXPECT_EQ(marked["result"]["thread"]["id"], "t");

  // An answer that is not an object has no place for the record, so it is moved under "result" in
  // a new object and nothing of it is lost.
  auto wrapped = attach_hook_safe_fallback_metadata(json("text"), "invalid_thread_start_response: x");
  EXPECT_EQ(wrapped["result"], "text");
  EXPECT_EQ(wrapped["tolvexHookSafeFallback"]["reason"], "invalid_thread_start_response");

  // A text that matches no known pattern still gets a reason, the general "thread_start_failure",
  // so the field is filled in for these errors too.
  struct Case {
    const char* error;
    const char* reason;
  } reasons[] = {{"request timed out", "thread_start_timeout"},
                 {"permission denied", "hook_permission_denied"},
                 {"something else", "thread_start_failure"}};
  for (const auto& c : reasons)
    EXPECT_EQ(attach_hook_safe_fallback_metadata(json::object(), c.error)["tolvexHookSafeFallback"]["reason"], c.reason);

  // 400 characters are cut to 320 and the dots are added after the cut, so a shortened summary is
  // 323 long.
  std::string long_error(400, 'x');
  EXPECT_EQ(attach_hook_safe_fallback_metadata(json::object(), long_error)["tolvexHookSafeFallback"]
                ["primaryFailureSummary"],
            std::string(320, 'x') + "...");
  // Each of these letters takes two bytes in UTF-8, so the text is 640 bytes but only 320
  // characters. It must come back uncut, which shows that the limit counts characters; a cut by
  // bytes would also risk splitting a letter.
  std::string wide;
  for (int i = 0; i < 320; ++i) wide += "\u00e9";
  EXPECT_EQ(attach_hook_safe_fallback_metadata(json::object(), wide)["tolvexHookSafeFallback"]["primaryFailureSummary"],
            wide);
}

}  // namespace
}  // namespace tolvex::codex_threads
