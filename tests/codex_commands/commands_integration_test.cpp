// The page's Codex conversation commands through the program's command
// table, against the real `codex app-server` and the loopback model service.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <thread>

#include "backend/codex_bed.h"
#include "codex_threads/provider_fork.h"
#include "codex_threads/thread_ops.h"
#include "runtime/session_lifecycle.h"
#include "core/crypto.h"
#include "core/process.h"
#include "event_sink/recording_emitter.h"
#include "runtime/runtime_manager.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/peers.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::codex_commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CodexBed;
using testing::eventually;

// One workspace "w" wired to a real Codex program, a loopback model and a recorder for what the
// page is told. Tests send commands through call and look at the results in events; no session
// exists until a command starts one.
struct Conversation {
  explicit Conversation(const fs::path& codex)
      : bed(codex, model), program(bed.home, [this](testing::ProgramDispatcher::Wiring& wiring) {
          wiring.emitter = emitter;
          wiring.state->runtime_manager = std::make_shared<runtime::RuntimeManager>(bed.home.data() / "pool");
          wiring.state->app_settings.with([&](types::AppSettings& s) { s.codex_bin = bed.program.string(); });
          types::WorkspaceEntry entry;
          entry.id = "w";
          entry.name = "w";
          entry.path = bed.setup.work.string();
          wiring.state->workspaces.with([&](storage::WorkspaceMap& map) { map["w"] = entry; });
        }) {}
  // Takes the live sessions out of the program's map, leaving it empty, and hands them to the bed.
  // The bed is declared before the program and so outlives it.
  ~Conversation() {
    auto sessions = program.state->sessions.with([](auto& map) { return std::exchange(map, {}); });
    for (auto& [key, session] : sessions) bed.sessions.push_back(session);
  }

  // For commands that should succeed: a failure is recorded and null is returned, so the test goes
  // on. Tests that expect an error use program.call directly.
  json call(const std::string& command, const json& args) {
    auto answer = program.call(command, args);
    EXPECT_TRUE(answer) << command << ": " << answer.error();
    return answer ? answer->to_value().value() : json();
  }

  // Goes through everything recorded since the fixture was built, so the counts only grow during a
  // test.
  std::vector<json> events(std::string_view method) {
    std::vector<json> out;
    for (const auto& m : testing::emitted_messages(*emitter))
      if (m.value("method", "") == method) out.push_back(m);
    return out;
  }

  // The count is a total over all threads and not per turn. A caller that sends more than one
  // message notes the size before sending and waits for one more: with one turn done, the next
  // wait is for 2.
  bool turn_completed(std::size_t count) {
    return eventually([&] { return events("turn/completed").size() >= count; });
  }

  // The order of these members matters. The bed is built from the model, and the program's wiring
  // uses both the bed and the emitter, so the program comes last and is destroyed first.
  testing::ModelService model;
  CodexBed bed;
  std::shared_ptr<event_sink::RecordingEmitter> emitter = std::make_shared<event_sink::RecordingEmitter>();
  testing::ProgramDispatcher program;
};

TEST(CodexCommands, AConversationFromThePage) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  Conversation c(codex);

  // Passive reads start nothing.
  EXPECT_EQ(testing::json_text(c.call("model_list", {{"workspaceId", "w"}})),
            R"({"data":[],"degraded":true,"reason":"workspace not connected","runtimeAvailable":false})");
  EXPECT_EQ(c.call("account_rate_limits", {{"workspaceId", "w"}})["rateLimits"], nullptr);
  // Without a session, model_list and account_rate_limits give an empty answer, while these two
  // commands fail outright.
  EXPECT_EQ(c.program.call("list_mcp_server_status", {{"workspaceId", "w"}}).error(), "workspace not connected");
  EXPECT_EQ(c.program.call("turn_interrupt", {{"workspaceId", "w"}, {"threadId", "t"}, {"turnId", "u"}}).error(),
            "workspace not connected");
  // Confirms that none of the calls above started a session on the way.
  EXPECT_TRUE(c.program.state->sessions.with([](auto& map) { return map.empty(); }));
  EXPECT_EQ(testing::json_text(c.call("account_read", {{"workspaceId", "w"}})), R"({"account":null})");

  auto started = c.call("start_thread", {{"workspaceId", "w"},
                                         {"autoSession",
                                          {{"sessionPurpose", "review"},
                                           {"visibility", "user-visible"},
                                           {"ownerFeature", "tasks"},
                                           {"createdBy", "user"}}}});
  auto thread = codex_threads::extract_thread_id_from_response(started);
  // Stops here if there is no id, because every later step dereferences it.
  ASSERT_TRUE(thread) << testing::json_text(started);
  // The thread is bound to its provider and marked as a feature's session.
  auto marks = testing::read_file(c.bed.home.data() / "session-management" / "workspaces" / "w.json");
  EXPECT_NE(marks.find(R"("sessionPurpose": "review")"), std::string::npos) << marks;
  EXPECT_NE(marks.find(*thread), std::string::npos) << marks;

  // The mode is sent padded and in capitals to show that it is normalized: the event below reports
  // it as "default" and runs it as "code".
  auto sent = c.call("send_user_message", {{"workspaceId", "w"},
                                           {"threadId", *thread},
                                           {"text", "hello"},
                                           {"collaborationMode", " DEFAULT "}});
  EXPECT_FALSE(sent.contains("error")) << testing::json_text(sent);
  // The thread needs a finished turn before it is resumed, forked and compacted below.
  ASSERT_TRUE(c.turn_completed(1));
  auto resolved = c.events("collaboration/modeResolved");
  ASSERT_EQ(resolved.size(), 1u);
  // Each value is sent under both a camelCase and a snake_case key, and the two must agree. The
  // reasons for a fallback are present as null when there was none.
  EXPECT_EQ(testing::json_text(resolved[0]["params"]),
            testing::json_text(json{{"threadId", *thread},
                                    {"thread_id", *thread},
                                    {"selectedUiMode", "default"},
                                    {"selected_ui_mode", "default"},
                                    {"effectiveRuntimeMode", "code"},
                                    {"effective_runtime_mode", "code"},
                                    {"effectiveUiMode", "default"},
                                    {"effective_ui_mode", "default"},
                                    {"fallbackReason", nullptr},
                                    {"fallback_reason", nullptr}}));

  // The live reads now answer from the child.
  EXPECT_TRUE(c.call("model_list", {{"workspaceId", "w"}})["result"].contains("data"));
  auto modes = c.call("collaboration_mode_list", {{"workspaceId", "w"}});
  EXPECT_TRUE(modes.contains("result")) << testing::json_text(modes);
  EXPECT_TRUE(c.call("list_mcp_server_status", {{"workspaceId", "w"}}).contains("result"));
  auto account = c.call("account_read", {{"workspaceId", "w"}});
  EXPECT_TRUE(account.contains("account")) << testing::json_text(account);
  // No turn has the id "none". The command must still succeed, and only the shape of its answer is
  // checked.
  EXPECT_TRUE(c.call("turn_interrupt", {{"workspaceId", "w"}, {"threadId", *thread}, {"turnId", "none"}}).is_object());

  auto resumed = c.call("resume_thread", {{"workspaceId", "w"}, {"threadId", *thread}});
  EXPECT_EQ(codex_threads::extract_thread_id_from_response(resumed), thread);

  auto forked = c.call("fork_thread", {{"workspaceId", "w"}, {"threadId", *thread}});
  EXPECT_EQ(forked["forkMode"], "native") << testing::json_text(forked);
  EXPECT_EQ(forked["parentThreadId"], *thread);
  EXPECT_EQ(forked["providerProfileId"], "__disk__");
  auto child = forked["threadId"].get<std::string>();
  // A fork is a new thread, and the original stays usable: the steps below go on with both.
  EXPECT_NE(child, *thread);

  // A message the thread does not hold is no place to fork at.
  auto nowhere = c.program.call("fork_thread", {{"workspaceId", "w"}, {"threadId", *thread}, {"messageId", "nope"}});
  ASSERT_FALSE(nowhere);
  EXPECT_TRUE(nowhere.error().starts_with("[FORK_TARGET_NOT_FOUND]")) << nowhere.error();

  // Compaction: the first method is taken; an unknown thread fails all three.
  auto compacted = c.call("thread_compact", {{"workspaceId", "w"}, {"threadId", " " + *thread + " "}});
  // The id was sent with spaces around it. It is trimmed before use, as the thread_id in the event
  // below shows.
  EXPECT_EQ(testing::json_text(compacted), R"({"method":"thread/compact/start","ok":true})");
  ASSERT_EQ(c.events("thread/compacting").size(), 1u);
  EXPECT_EQ(c.events("thread/compacting")[0]["params"]["thread_id"], *thread);
  auto unknown = c.program.call("thread_compact", {{"workspaceId", "w"}, {"threadId", "no-such-thread"}});
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().starts_with("all compaction methods failed for thread no-such-thread: thread/compact/start: "))
      << unknown.error();
  // The error lists each method tried with its own reason, joined by " | ", in the order
  // thread/compact/start, thread/compactStart, thread/compact.
  EXPECT_NE(unknown.error().find(" | thread/compactStart: "), std::string::npos) << unknown.error();
  EXPECT_NE(unknown.error().find(" | thread/compact: "), std::string::npos) << unknown.error();
  auto failed = c.events("thread/compactionFailed");
  // Exactly one failure is told to the page, so the successful compaction before it reported none.
  // Its reason is the same text the command returns.
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["params"]["reason"], unknown.error());
  // A blank id is refused before any method is tried. An id that starts with "claude:" takes the
  // Claude path, where "claude:  " is trimmed to a bare prefix and refused with a message of its
  // own.
  EXPECT_EQ(c.program.call("thread_compact", {{"workspaceId", "w"}, {"threadId", " "}}).error(), "thread_id is required");
  EXPECT_EQ(c.program.call("thread_compact", {{"workspaceId", "w"}, {"threadId", "claude:  "}}).error(),
            "Claude thread id is invalid: claude:");

  auto archived = c.call("archive_thread", {{"workspaceId", "w"}, {"threadId", child}});
  EXPECT_FALSE(archived.contains("error")) << testing::json_text(archived);
}

// An approval the agent asks for is answered from the page and the command runs.
TEST(CodexCommands, AnApprovalAnsweredFromThePage) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  Conversation c(codex);
  auto started = c.call("start_thread", {{"workspaceId", "w"}});
  auto thread = codex_threads::extract_thread_id_from_response(started).value_or("");
  // Both replies are queued before the message is sent, since the model answers from the queue in
  // order: first the command that needs approval, then the closing text once the command has run.
  c.model.enqueue(testing::ModelReply::command("echo approved > cmd.txt", {.needs_approval = true}));
  c.model.enqueue(testing::ModelReply::say({"ran it"}));
  c.call("send_user_message", {{"workspaceId", "w"}, {"threadId", thread}, {"text", "run it"}});
  // The turn waits for this approval, so it cannot complete until the request has arrived and been
  // answered.
  ASSERT_TRUE(eventually([&] { return !c.events("item/commandExecution/requestApproval").empty(); }));
  auto request = c.events("item/commandExecution/requestApproval").front();
  // The request id goes back exactly as it came in the event, since it is what ties the answer to
  // the waiting command. The thread id may have spaces around it.
  auto answered = c.program.call("respond_to_server_request", {{"workspaceId", "w"},
                                                              {"requestId", request["id"]},
                                                              {"result", {{"decision", "accept"}}},
                                                              {"threadId", " " + thread + " "}});
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ(answered->text(), "null");
  ASSERT_TRUE(c.turn_completed(1));
  // The file shows that the approved command really ran, and in the workspace folder.
  EXPECT_TRUE(fs::exists(c.bed.setup.work / "cmd.txt"));

  // The thread id's prefix decides which engine gets the answer. Nothing is waiting under request
  // 7 on the Claude side, so the command fails and does not reach Codex.
  auto claude = c.program.call("respond_to_server_request", {{"workspaceId", "w"},
                                                            {"requestId", 7},
                                                            {"result", {{"decision", "accept"}}},
                                                            {"threadId", "claude:abc"}});
  ASSERT_FALSE(claude);
  EXPECT_EQ(claude.error(), "no pending Claude request 7 for thread claude:abc");
}

// Deleting threads: archived first on the live child, the files gone, the
// mode forgotten; without a child only the files go.
TEST(CodexCommands, DeletingSessions) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  Conversation c(codex);
  // Starts a thread and waits until one turn on it is done, so that there is a history file to
  // delete and a mode to forget.
  auto thread_with_turn = [&] {
    auto started = c.call("start_thread", {{"workspaceId", "w"}});
    auto id = codex_threads::extract_thread_id_from_response(started).value_or("");
    auto before = c.events("turn/completed").size();
    c.call("send_user_message", {{"workspaceId", "w"}, {"threadId", id}, {"text", "hello"}});
    EXPECT_TRUE(c.turn_completed(before + 1));
    return id;
  };
  auto first = thread_with_turn();
  auto second = thread_with_turn();
  auto third = thread_with_turn();
  // This copy of the session pointer is kept so that the mode can still be checked after the
  // delete and the session handed to the bed once it is stopped.
  auto session = *codex_threads::get_session_clone(c.program.state->sessions, "w");
  // The mode must be there beforehand, or its absence after the delete would prove nothing.
  ASSERT_TRUE(session->get_thread_effective_mode(first));

  auto one = c.call("delete_codex_session", {{"workspaceId", "w"}, {"sessionId", " " + first + " "}});
  EXPECT_EQ(one["deleted"], true) << testing::json_text(one);
  EXPECT_EQ(one["archivedBeforeDelete"], true);
  EXPECT_EQ(one["method"], "filesystem");
  EXPECT_FALSE(session->get_thread_effective_mode(first));
  EXPECT_FALSE(codex_threads::find_codex_history_file(c.bed.codex_home(), first));

  // An id has to be a plain name, so path separators and the dot names are refused before any file
  // is looked for.
  for (const char* bad : {"..", "a/b", "."}) {
    auto refused = c.program.call("delete_codex_session", {{"workspaceId", "w"}, {"sessionId", bad}});
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), "invalid session_id") << bad;
  }
  EXPECT_EQ(c.program.call("delete_codex_session", {{"workspaceId", "w"}, {"sessionId", "  "}}).error(),
            "session_id is required");

  // Without a child: the files still go, nothing is archived.
  ASSERT_TRUE(runtime::session_lifecycle::stop_workspace_session_with_source(
      c.program.state->sessions, "w", backend::app_server::RuntimeShutdownSource::user_manual_shutdown,
      c.program.state->runtime_manager.get()));
  // The stopped session is no longer in the program's map, so the fixture's destructor would not
  // find it and it is added by hand.
  c.bed.sessions.push_back(session);
  auto batch = c.call("delete_codex_sessions",
                      {{"workspaceId", "w"}, {"sessionIds", {second, " ", third, second, "missing-session"}}});
  std::map<std::string, json> by_id;
  // A later result for the same id replaces an earlier one. Since an id without files reports
  // deleted as false, a second pass over the repeated id would show up in the check below.
  for (const auto& r : batch["results"]) by_id[r["sessionId"].get<std::string>()] = r;
  EXPECT_EQ(by_id[second]["deleted"], true) << testing::json_text(batch);
  EXPECT_EQ(by_id[second]["archivedBeforeDelete"], false);
  EXPECT_EQ(by_id[third]["deleted"], true);
  // An id without files gets its own failed result and does not fail the batch.
  EXPECT_EQ(by_id["missing-session"]["deleted"], false);
  // Deleting did not bring a session back to life.
  EXPECT_TRUE(c.program.state->sessions.with([](auto& map) { return map.empty(); }));
  // Blank ids are skipped, and a list with nothing else is an empty success. A malformed id, by
  // contrast, fails the whole call, even next to the valid "ok" below.
  EXPECT_EQ(testing::json_text(c.call("delete_codex_sessions", {{"workspaceId", "w"}, {"sessionIds", {" "}}})), R"({"results":[]})");
  EXPECT_EQ(c.program.call("delete_codex_sessions", {{"workspaceId", "w"}, {"sessionIds", {"ok", "a\\b"}}}).error(),
            "invalid session_id");
}

TEST(CodexCommands, AccountFromTheCodexHomeWithoutASession) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  Conversation c(codex);
  // An id token naming an address and a plan (signature not checked).
  std::string claims = R"({"email":"dev@example.test","https://id.example/auth":{"chatgpt_plan_type":"pro"}})";
  // Three parts joined by dots, of which only the middle one is built from the claims. The email
  // and the plan in the answer below come from there.
  std::string token = "eyJhbGciOiJub25lIn0." + crypto::base64url_encode(claims, false) + ".c2ln";
  // Written before the call and with no session running, so the account can only come from this
  // file in the Codex home.
  testing::write_file(c.bed.codex_home() / "auth.json",
                      testing::json_text(json{{"tokens", {{"id_token", token}}}}));
  auto account = c.call("account_read", {{"workspaceId", "w"}});
  EXPECT_EQ(testing::json_text(account),
            R"({"account":{"email":"dev@example.test","planType":"pro","type":"chatgpt"}})");
  EXPECT_EQ(c.program.call("account_read", {{"workspaceId", "nope"}}).error(), "workspace not found");
}

}  // namespace
}  // namespace tolvex::codex_commands

namespace tolvex::codex_commands {
namespace {

TEST(CodexCommands, TitlesAndRunMetadataOnHiddenThreads) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  Conversation c(codex);

  // Run metadata never starts an app-server.
  EXPECT_EQ(c.program.call("generate_run_metadata", {{"workspaceId", "w"}, {"prompt", " \n "}}).error(),
            "Prompt is required.");
  // This has to run before the first title, which starts a session for the workspace and would
  // make this error go away.
  EXPECT_EQ(c.program.call("generate_run_metadata", {{"workspaceId", "w"}, {"prompt", "fix it"}}).error(),
            "workspace not connected");
  EXPECT_TRUE(c.program.state->sessions.with([](auto& map) { return map.empty(); }));

  // A title starts the workspace's session when it has none.
  c.model.enqueue(testing::ModelReply::say({"\"Login Redirect", " Fix\"", "\nThe user wants a fix."}));
  // The reply's pieces join into a quoted first line and a second line of chatter. The title is
  // the first line without its quotes, and the rest is dropped.
  auto title = c.call("generate_thread_title",
                      {{"workspaceId", "w"}, {"threadId", "thread-1"}, {"userMessage", "  fix the login redirect  "}});
  EXPECT_EQ(title, "Login Redirect Fix");

  // The object is picked out of the prose around it. The snake_case key is accepted as well as
  // worktreeName, the title is trimmed, and the name is cleaned from "Fix/Login Page" to
  // "fix/login-page".
  c.model.enqueue(testing::ModelReply::say({R"(Here: {"title":" Fix Login Loop ","worktree_name":"Fix/Login Page"})"}));
  auto metadata = c.call("generate_run_metadata", {{"workspaceId", "w"}, {"prompt", "the login page loops"}});
  EXPECT_EQ(testing::json_text(metadata), R"({"title":"Fix Login Loop","worktreeName":"fix/login-page"})");

  // The page was told to hide both helper threads and saw none of their text;
  // the catalog marks both as hidden system sessions.
  auto hidden = c.events("codex/backgroundThread");
  // One helper thread for the title and one for the metadata. The commands refused earlier made
  // none.
  ASSERT_EQ(hidden.size(), 2u);
  auto marks = testing::read_file(c.bed.home.data() / "session-management" / "workspaces" / "w.json");
  for (const auto& h : hidden) EXPECT_NE(marks.find(h["params"]["threadId"].get<std::string>()), std::string::npos);
  EXPECT_NE(marks.find(R"("sessionPurpose": "title-generation")"), std::string::npos) << marks;
  EXPECT_NE(marks.find(R"("sessionPurpose": "run-metadata")"), std::string::npos) << marks;
  for (const auto& h : hidden) {
    auto thread = h["params"]["threadId"].get<std::string>();
    // Looks through every text delta recorded so far. A delta without a threadId is read as "" and
    // matches neither helper.
    for (const auto& delta : c.events("item/agentMessage/delta"))
      EXPECT_NE(delta["params"].value("threadId", ""), thread) << testing::json_text(delta);
  }
  EXPECT_EQ(c.program.call("generate_thread_title",
                           {{"workspaceId", "w"}, {"threadId", "thread-1"}, {"userMessage", "  "}})
                .error(),
            "Message is required to generate title");

  // Eight at once on the one session: each gets the title of its own message.
  c.model.respond_with([](const testing::ModelRequest& request) -> std::optional<testing::ModelReply> {
    // The last "task " is taken because the prompt around the message might contain the word too.
    // For "task 3" the character at + 5 is "3"; a single character is enough for the numbers 0 to
    // 7. Other requests fall through with no reply from here.
    auto at = request.user_text.rfind("task ");
    if (at == std::string::npos) return std::nullopt;
    return testing::ModelReply::say({"Title ", request.user_text.substr(at + 5, 1)});
  });
  std::vector<std::thread> runs;
  // All eight slots exist before the threads start and each thread writes only its own, so no lock
  // is needed and the vector never reallocates.
  std::vector<command_registry::CommandAnswer> titles(8, Err("not run"));
  // i is captured by value. By reference, the threads would read the counter while the loop
  // changes it.
  for (int i = 0; i < 8; ++i)
    runs.emplace_back([&, i] {
      titles[i] = c.program.call("generate_thread_title", {{"workspaceId", "w"},
                                                           {"threadId", "t" + std::to_string(i)},
                                                           {"userMessage", "task " + std::to_string(i)}});
    });
  // Every thread is joined before the first ASSERT below. An ASSERT returns from the test, and
  // destroying a thread that is still joinable ends the process.
  for (auto& r : runs) r.join();
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(titles[i]) << titles[i].error();
    // The answer's text is JSON, so the title comes with its quotes.
    EXPECT_EQ(titles[i]->text(), "\"Title " + std::to_string(i) + "\"");
  }
}

}  // namespace
}  // namespace tolvex::codex_commands

namespace tolvex::codex_commands {
namespace {

TEST(CodexCommands, RewindFromThePage) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  Conversation c(codex);
  // The first turn cannot be a target, as nothing would be left before it. The index is checked
  // before the thread is looked up, since no thread "t" exists here.
  EXPECT_EQ(c.program.call("rewind_codex_thread", {{"workspaceId", "w"}, {"threadId", "t"}, {"targetUserTurnIndex", 0}})
                .error(),
            "target_user_turn_index must be >= 1 for codex rewind");

  auto thread = *codex_threads::extract_thread_id_from_response(c.call("start_thread", {{"workspaceId", "w"}}));
  // Each turn is waited for before the next is sent, so the thread holds two separate exchanges in
  // a known order.
  for (const char* text : {"hello", "second"}) {
    auto done = c.events("turn/completed").size();
    c.call("send_user_message", {{"workspaceId", "w"}, {"threadId", thread}, {"text", text}});
    ASSERT_TRUE(c.turn_completed(done + 1)) << text;
  }
  // The index counts from 0 and the error's ordinal from 1: index 2 asks for the third user
  // message, and only two were sent.
  auto beyond = c.program.call("rewind_codex_thread",
                               {{"workspaceId", "w"}, {"threadId", thread}, {"targetUserTurnIndex", 2}});
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error(), "[FORK_TARGET_NOT_FOUND] target user message ordinal 3 not found for codex session " + thread);

  // Index 1 names "second". The new thread keeps what came before it, which is the exchange that
  // began with "hello".
  auto rewound = c.call("rewind_codex_thread", {{"workspaceId", "w"},
                                                {"threadId", thread},
                                                {"targetUserTurnIndex", 1},
                                                {"targetUserMessageOccurrence", 0},
                                                {"localUserMessageCount", 0}});
  ASSERT_TRUE(rewound.contains("thread")) << testing::json_text(rewound);
  auto child = rewound["thread"]["id"].get<std::string>();
  EXPECT_NE(child, thread);
  EXPECT_EQ(rewound["truncated"], true);

  // The child goes on from the first exchange.
  auto done = c.events("turn/completed").size();
  auto sent = c.call("send_user_message", {{"workspaceId", "w"}, {"threadId", child}, {"text", "third"}});
  EXPECT_FALSE(sent.contains("error")) << testing::json_text(sent);
  ASSERT_TRUE(c.turn_completed(done + 1));
  // The turn is finished, so the latest model request belongs to the child. Its body carries the
  // history the model sees: "hello" is still there and "second" is gone.
  auto last = c.model.model_requests().back();
  EXPECT_EQ(last.user_text, "third");
  EXPECT_NE(last.http.body.find(R"("text":"hello")"), std::string::npos);
  EXPECT_EQ(last.http.body.find(R"("text":"second")"), std::string::npos) << last.http.body.substr(0, 3000);
}

}  // namespace
}  // namespace tolvex::codex_commands

namespace tolvex::codex_commands {
namespace {

// The real `codex login` offline: it waits for a sign-in that cannot come
// until the page cancels it, and its whole group goes with it.
TEST(CodexCommands, RealLoginFailsOrIsCancelled) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  Conversation c(codex);
  // A copy of "w" whose extra argument the real program rejects, so that this login ends by itself
  // with an error and needs no cancel.
  c.program.state->workspaces.with([](storage::WorkspaceMap& map) {
    auto bogus = map["w"];
    bogus.id = "bogus";
    bogus.settings.codex_args = "--bogus";
    map["bogus"] = bogus;
  });
  auto failed = c.program.call("codex_login", {{"workspaceId", "bogus"}});
  ASSERT_FALSE(failed);
  // The program's own error output is passed on behind the command's prefix.
  EXPECT_TRUE(failed.error().starts_with("Codex login failed: error: unexpected argument '--bogus' found"))
      << failed.error();

  command_registry::CommandAnswer login = Err("not run");
  // The command does not return until the login ends, so it runs on a thread of its own and leaves
  // this one free to cancel it. login is read only after the join.
  std::thread running([&] { login = c.program.call("codex_login", {{"workspaceId", "w"}}); });
  // Cancelled once the sign-in server listens.
  EXPECT_TRUE(eventually([] { return !process::tcp_listener_pids(1455).empty(); }));
  // The cancel finds the running login by its workspace id. Up to the join the checks are EXPECTs,
  // because returning early with the thread still running would end the process.
  EXPECT_EQ(c.program.call("codex_login_cancel", {{"workspaceId", "w"}})->text(), R"({"canceled":true})");
  running.join();
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error(), "Codex login canceled.");
  // The port being free again shows that the process that was listening has gone and not just the
  // command waiting on it.
  EXPECT_TRUE(eventually([] { return process::tcp_listener_pids(1455).empty(); }));
}

}  // namespace
}  // namespace tolvex::codex_commands

namespace tolvex::codex_commands {
namespace {

TEST(CodexCommands, CommitMessageFromTheWorkspacesChanges) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  Conversation c(codex);
  testing::GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  // Both entries are made from one copy of "w" and point at the repository. "g" keeps w's engine
  // setting and "g-codex" names codex, which is the only difference behind the two errors further
  // down.
  c.program.state->workspaces.with([&](storage::WorkspaceMap& map) {
    auto entry = map["w"];
    entry.id = "g";
    entry.path = repo.path().string();
    map["g"] = entry;
    entry.id = "g-codex";
    entry.settings.engine_type = "codex";
    map["g-codex"] = entry;
  });
  // The file is committed and unchanged at this point, so there is nothing to describe.
  EXPECT_EQ(c.program.call("get_commit_message_prompt", {{"workspaceId", "g"}}).error(),
            "No changes to generate commit message for");

  repo.write("a.txt", "two\n");
  auto prompt = c.call("get_commit_message_prompt", {{"workspaceId", "g"}, {"language", " EN "}}).get<std::string>();
  EXPECT_TRUE(prompt.starts_with("Please generate a commit message.")) << prompt;
  auto changes = prompt.find("\n\nChanges:\n");
  ASSERT_NE(changes, std::string::npos);
  // The search starts at the Changes heading, so the new line has to be found in the diff and not
  // in the instructions above it.
  EXPECT_NE(prompt.find("+two", changes), std::string::npos) << prompt;

  // Without a running session the button starts nothing: the text depends
  // on the engine the workspace is set to, and no Codex was started.
  EXPECT_EQ(c.program.call("generate_commit_message", {{"workspaceId", "g"}, {"selectedPaths", {"a.txt"}}}).error(),
            "AI commit message generation requires the Codex CLI. Please install it first: npm install -g @openai/codex");
  EXPECT_EQ(c.program.call("generate_commit_message", {{"workspaceId", "g-codex"}}).error(),
            "Workspace not connected. Please ensure the Codex CLI is installed and reconnect the workspace.");
  // Neither refused call left a session behind, so the one used below is the one start_thread
  // makes.
  EXPECT_FALSE(c.program.state->sessions.with([](auto& map) { return map.contains("g") || map.contains("g-codex"); }));

  c.call("start_thread", {{"workspaceId", "g"}});
  // The pieces are joined and the blank lines at both ends trimmed, while the blank line between
  // subject and body stays. A running session is enough for "g", although it names no engine of
  // its own.
  c.model.enqueue(testing::ModelReply::say({"\n\nfix: say two\n\nThe file says two", " now.\n\n"}));
  EXPECT_EQ(c.call("generate_commit_message", {{"workspaceId", "g"}, {"selectedPaths", {"a.txt"}}}),
            "fix: say two\n\nThe file says two now.");
}

}  // namespace
}  // namespace tolvex::codex_commands
