// The shared-session commands through the program's command table, as the
// page calls them: start, list, load, select an engine, the native-binding
// compare-and-set, snapshots and deletes, with their refusals; and the
// context-sync prefix a switching engine receives.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "core/deadline.h"
#include "shared_sessions/send.h"
#include "shared_sessions/store.h"
#include "state/app_state.h"
#include "support/json_text.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::shared_sessions {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_of;

// Drives the command table without running an engine: the sends made on this fixture are refused.
// The home is declared before the program because the program's initialiser uses it.
struct SharedCommands : ::testing::Test {
  testing::TempHome home;
  testing::ProgramDispatcher program{home, [](testing::ProgramDispatcher::Wiring& w) {
                                       w.state->workspaces.with([](auto& map) {
                                         map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = "/tmp"};
                                       });
                                     }};

  json ok(const std::string& command, const json& args) {
    auto answer = program.call(command, args);
    EXPECT_TRUE(answer) << command << ": " << (answer ? "" : answer.error());
    return answer ? json_of(answer->text()) : json();
  }
  // Returns an empty string when the command unexpectedly succeeds, so the caller's check of the
  // error text fails as well.
  std::string fails(const std::string& command, const json& args) {
    auto answer = program.call(command, args);
    EXPECT_FALSE(answer) << command << " answered " << (answer ? answer->text() : "");
    return answer ? std::string() : std::string(answer.error());
  }
  // Keys in extra are added to the workspace id, or replace it if they have the same name.
  std::string start(const json& extra = json::object()) {
    json args{{"workspaceId", "ws"}};
    args.update(extra);
    return ok("start_shared_session", args)["result"]["thread"]["id"].get<std::string>();
  }
  fs::path sessions_dir() const { return home.home() / ".tolvex" / "shared-sessions" / "ws"; }
  // Reads the stored record directly, not through a command, so the tests see what was really
  // saved. The session must exist, since nothing is checked before the dereferences.
  SharedSessionMeta meta(const std::string& thread) { return *read_shared_session_meta("ws", *parse_shared_session_id(thread)); }
};

// Follows one session from an empty list to its second delete. The later checks depend on the
// snapshot stored midway.
TEST_F(SharedCommands, StartListLoadSnapshotDelete) {
  EXPECT_EQ(ok("list_shared_sessions", {{"workspaceId", "ws"}}), json::array());
  auto started = ok("start_shared_session", {{"workspaceId", "ws"}});
  auto thread = started["result"]["thread"];
  auto id = thread["id"].get<std::string>();
  ASSERT_TRUE(id.starts_with("shared:")) << id;
  // 7 characters of "shared:" and 36 of the id itself.
  EXPECT_EQ(id.size(), 7u + 36u);
  EXPECT_EQ(thread["name"], "Shared Session");
  EXPECT_EQ(thread["selectedEngine"], "claude");
  EXPECT_EQ(thread["nativeThreadIds"], json::array());
  auto m = meta(id);
  EXPECT_EQ(m.last_turn_seq, 0u);
  // Starting a session selects an engine but makes no binding for it; bindings come with a later
  // select, update or send.
  EXPECT_TRUE(m.bindings_by_engine.empty());

  auto loaded = ok("load_shared_session", {{"workspaceId", "ws"}, {"threadId", id}});
  EXPECT_EQ(loaded["items"], json::array());
  EXPECT_EQ(loaded["title"], "Shared Session");
  EXPECT_EQ(loaded["threadKind"], "shared");

  auto items = json_of(R"([{"kind":"message","role":"user","text":"Fix the login page"},
                           {"kind":"message","role":"assistant","text":"done","engineSource":"codex"},
                           {"kind":"message","role":"user","text":""},{"kind":"tool","z":1,"a":2}])");
  auto synced = ok("sync_shared_session_snapshot",
                   {{"workspaceId", "ws"}, {"threadId", id}, {"items", items}, {"selectedEngine", "codex"}});
  // Turns are counted by user messages: the login request is 1 and the empty text is 2. The
  // assistant reply and the tool item add nothing.
  EXPECT_EQ(synced["lastTurnSeq"], 2);
  m = meta(id);
  // The first user text has replaced the default "Shared Session".
  EXPECT_EQ(m.title, "Fix the login page");
  EXPECT_EQ(m.last_turn_seq, 2u);
  EXPECT_EQ(m.selected_engine, EngineType::Codex);
  loaded = ok("load_shared_session", {{"workspaceId", "ws"}, {"threadId", id}});
  EXPECT_EQ(loaded["items"], items);
  EXPECT_EQ(loaded["selectedEngine"], "codex");
  // Items without user text keep the title.
  ok("sync_shared_session_snapshot",
     {{"workspaceId", "ws"}, {"threadId", id}, {"items", json::array()}, {"selectedEngine", "claude"}});
  EXPECT_EQ(meta(id).title, "Fix the login page");

  auto rows = ok("list_shared_sessions", {{"workspaceId", "ws"}});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["threadId"], id);
  EXPECT_EQ(rows[0]["selectedEngineLabel"], "Claude Code");

  // The id is trimmed to find the session, but the answer echoes it exactly as it was given,
  // spaces included. Deleting again is not an error: the command succeeds with deleted set to
  // false.
  auto spaced = "  " + id + " ";
  EXPECT_EQ(ok("delete_shared_session", {{"workspaceId", "ws"}, {"threadId", spaced}}),
            json({{"deleted", true}, {"threadId", spaced}}));
  EXPECT_EQ(ok("delete_shared_session", {{"workspaceId", "ws"}, {"threadId", spaced}})["deleted"], false);
}

// Each row gives a command one or more bad arguments and expects the exact error text; afterwards
// the store must hold just the session made at the start.
TEST_F(SharedCommands, RefusalsChangeNothing) {
  auto id = start();
  struct Case {
    std::string command;
    json args;
    std::string error;
  };
  // Some rows fix more than the message. "shared:" has nothing after its start, "shared:a/b" would
  // put a path separator into the id, and "   " counts as empty once trimmed. The row with both
  // the thread "bad" and the engine "gemini" expects the engine error, so the engine is checked
  // before the thread id.
  for (const auto& c : std::vector<Case>{
           {"list_shared_sessions", {{"workspaceId", "nope"}}, "workspace not found: nope"},
           {"start_shared_session", {{"workspaceId", "ws"}, {"selectedEngine", "opencode"}},
            "Unsupported shared session engine: opencode"},
           {"load_shared_session", {{"workspaceId", "ws"}, {"threadId", "shared:"}}, "Invalid shared session thread id: shared:"},
           {"set_shared_session_selected_engine",
            {{"workspaceId", "ws"}, {"threadId", id}, {"selectedEngine", "gemini"}},
            "Unsupported shared session engine: gemini"},
           {"update_shared_session_native_binding",
            {{"workspaceId", "ws"}, {"threadId", id}, {"engine", "codex"}, {"newNativeThreadId", "   "}},
            "Shared session native thread id cannot be empty"},
           {"sync_shared_session_snapshot",
            {{"workspaceId", "ws"}, {"threadId", "shared:a/b"}, {"items", json::array()}, {"selectedEngine", "claude"}},
            "Invalid shared session thread id: shared:a/b"},
           {"send_shared_session_message",
            {{"workspaceId", "ws"}, {"threadId", "bad"}, {"engine", "gemini"}, {"text", "x"}},
            "Unsupported shared session engine: gemini"},
           {"send_shared_session_message",
            {{"workspaceId", "nope"}, {"threadId", id}, {"engine", "claude"}, {"text", "x"}},
            "workspace not found: nope"},
       }) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(fails(c.command, c.args), c.error);
  }
  // A missing argument is refused too; the check asks just that the error names the key, not for
  // its full wording.
  EXPECT_NE(fails("set_shared_session_selected_engine", {{"workspaceId", "ws"}, {"threadId", id}}).find("selectedEngine"),
            std::string::npos);
  // Only the one session's folder, untouched.
  EXPECT_EQ(std::distance(fs::directory_iterator(sessions_dir()), fs::directory_iterator()), 1);
  // The two times still agree, so no refused command has stamped the record as updated.
  EXPECT_EQ(meta(id).updated_at, meta(id).created_at);
}

// Follows the Codex binding from placeholder to real thread id, with matching, stale and absent
// old ids, then adds a Claude binding beside it.
TEST_F(SharedCommands, SelectedEngineAndNativeBindingCompareAndSet) {
  auto id = start();
  auto first = ok("set_shared_session_selected_engine", {{"workspaceId", "ws"}, {"threadId", id}, {"selectedEngine", "codex"}});
  // Selecting an engine that has no binding makes one with a placeholder id. Selecting it again
  // must return the same id, as a new one would lose track of the first.
  auto placeholder = first["nativeThreadId"].get<std::string>();
  EXPECT_TRUE(placeholder.starts_with("codex-pending-shared-")) << placeholder;
  auto second = ok("set_shared_session_selected_engine", {{"workspaceId", "ws"}, {"threadId", id}, {"selectedEngine", "codex"}});
  EXPECT_EQ(second["nativeThreadId"], placeholder);
  // One binding, for Codex: the Claude engine that was selected at the start never got one.
  EXPECT_EQ(meta(id).bindings_by_engine.size(), 1u);

  // The engine is fixed to Codex; extra supplies the new id and, where wanted, the old id to
  // compare with.
  auto binding = [&](const json& extra) {
    json args{{"workspaceId", "ws"}, {"threadId", id}, {"engine", "codex"}};
    args.update(extra);
    return ok("update_shared_session_native_binding", args);
  };
  // A matching old id swaps; a stale one leaves the binding, and the answer
  // says which id stays.
  EXPECT_EQ(binding({{"oldNativeThreadId", " " + placeholder}, {"newNativeThreadId", " thread-1 "}})["nativeThreadId"],
            "thread-1");
  // The binding now holds thread-1, so the placeholder no longer matches. The command still
  // succeeds, and a caller learns that its swap was not made only by comparing the returned id
  // with the one it sent.
  EXPECT_EQ(binding({{"oldNativeThreadId", placeholder}, {"newNativeThreadId", "thread-2"}})["nativeThreadId"],
            "thread-1");
  EXPECT_EQ(meta(id).binding(EngineType::Codex)->native_thread_id, "thread-1");
  // With no old id there is nothing to compare, and the new id is set whatever the binding held.
  EXPECT_EQ(binding({{"newNativeThreadId", "thread-3"}})["nativeThreadId"], "thread-3");

  // A binding made by the compare-and-set has seen the conversation so far.
  ok("sync_shared_session_snapshot", {{"workspaceId", "ws"},
                                      {"threadId", id},
                                      {"items", json_of(R"([{"kind":"message","role":"user","text":"a"}])")},
                                      {"selectedEngine", "codex"}});
  auto claude = ok("update_shared_session_native_binding",
                   {{"workspaceId", "ws"}, {"threadId", id}, {"engine", "claude"}, {"newNativeThreadId", "claude:s1"}});
  EXPECT_EQ(claude, json({{"engine", "claude"}, {"nativeThreadId", "claude:s1"}, {"threadId", id}}));
  // The snapshot holds one user message, so the new binding starts at turn 1 and that turn counts
  // as seen.
  EXPECT_EQ(meta(id).binding(EngineType::Claude)->last_synced_turn_seq, 1u);
}

// Without a source the engineSource key is absent, not null, and the prefix falls back to the
// label "assistant".
json message(std::string_view role, std::string_view text, std::optional<std::string_view> source = std::nullopt) {
  json item{{"kind", "message"}, {"role", role}, {"text", text}};
  if (source) item["engineSource"] = *source;
  return item;
}

// The expected text of one replayed turn: block(1, "a", "codex", "b") gives "Turn 1", "User: a"
// and "codex: b" on three lines, with no line break at the end.
std::string block(int turn, std::string_view user, std::string_view label, std::string_view reply) {
  return "Turn " + std::to_string(turn) + "\nUser: " + std::string(user) + "\n" + std::string(label) + ": " +
         std::string(reply);
}

// Ends with the blank line before the first block, because the tests below compare or match the
// prefix from its very start.
constexpr std::string_view kHeader =
    "Shared session context sync. Continue from these recent turns before answering the new request:\n\n";

// Exercises the prefix builder alone, with no store or engine: first the choice and wording of
// turns, then the byte budget.
TEST(SharedSendPrefix, PrefixTable) {
  std::vector<json> ten;
  for (int t = 1; t <= 10; ++t) {
    ten.push_back(message("user", "q" + std::to_string(t)));
    ten.push_back(message("assistant", "a" + std::to_string(t), "codex"));
  }
  std::string three_to_ten(kHeader);
  // Turns 3 to 10 are the newest eight of ten. Blocks are parted by a blank line, and none follows
  // the last.
  for (int t = 3; t <= 10; ++t)
    three_to_ten += block(t, "q" + std::to_string(t), "codex", "a" + std::to_string(t)) + (t < 10 ? "\n\n" : "");

  struct Case {
    std::string name;
    std::vector<json> items;
    std::uint64_t seen;
    std::optional<std::string> prefix;
  };
  // The seen value is the number of the last turn the engine knows, so 9 leaves turn 10 alone.
  // Turn numbers follow user messages even where no block results: after an empty user text, "b"
  // is turn 2. A blank reply does not close a turn, so " ok\nthen " still answers turn 1; line
  // breaks become spaces, and texts and labels are trimmed. With nothing unseen the result is
  // nullopt, not a bare header.
  for (const auto& c : std::vector<Case>{
           {"ten unseen turns: the newest eight, oldest first", ten, 0, three_to_ten},
           {"seen turns are left out", ten, 9, std::string(kHeader) + block(10, "q10", "codex", "a10")},
           {"an empty user text gives no block but counts",
            {message("user", ""), message("assistant", "r1"), message("user", "b"), message("assistant", "r2")}, 0,
            std::string(kHeader) + block(2, "b", "assistant", "r2")},
           {"an empty reply keeps the user text pending",
            {message("user", "line\none"), message("assistant", "  ", "claude"), message("assistant", " ok\nthen ", " claude ")},
            0, std::string(kHeader) + block(1, "line one", "claude", "ok then")},
           {"no unseen turn, no prefix", {message("user", "a"), message("assistant", "b")}, 1, std::nullopt},
           {"other kinds and roles are ignored",
            {json{{"kind", "tool"}, {"role", "user"}}, message("system", "s"), message("user", "a"), message("assistant", "b", "codex")},
            0, std::string(kHeader) + block(1, "a", "codex", "b")},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_delta_sync_prefix(c.items, c.seen), c.prefix);
  }

  // An oversized first block is cut at a character boundary, with "…".
  std::string huge;
  // 3000 characters of two bytes each make 6000 bytes, more than the budget allows.
  for (int i = 0; i < 3000; ++i) huge += "\xC3\xA9";
  auto cut = build_delta_sync_prefix({message("user", huge), message("assistant", "b")}, 0);
  ASSERT_TRUE(cut);
  EXPECT_LE(cut->size(), kPrefixBudgetBytes);
  // The lower bound makes sure that the budget is used, not just respected. A few bytes may stay
  // free because the cut falls between whole characters and "…" itself takes three bytes.
  EXPECT_GT(cut->size(), kPrefixBudgetBytes - 8);
  EXPECT_TRUE(cut->starts_with(std::string(kHeader) + "Turn 1\nUser: \xC3\xA9"));
  // A cut between the two bytes of a character would leave a lone first byte before the "…" and
  // fail here.
  EXPECT_TRUE(cut->ends_with("\xC3\xA9…")) << cut->substr(cut->size() - 10);
  // A second block past the budget is cut too and nothing follows it.
  std::string half(2500, 'x');
  // Each of the first two blocks is a little over 2500 bytes: one fits, two do not. The third is
  // tiny, but it is dropped instead of being placed after the cut, so the replayed turns have no
  // hole in them.
  auto two = build_delta_sync_prefix({message("user", half), message("assistant", "b"), message("user", half),
                                      message("assistant", "c"), message("user", "d"), message("assistant", "e")},
                                     0);
  ASSERT_TRUE(two);
  EXPECT_LE(two->size(), kPrefixBudgetBytes);
  EXPECT_TRUE(two->ends_with("x…"));
  EXPECT_EQ(two->find("Turn 3"), std::string::npos);
}

// Calls the session functions directly, with a function in the place of Claude, so that the test
// can see the arguments of each send and act in the middle of one.
TEST(SharedSendClaude, SessionIsContinuedAndALostPostSendWriteStillAnswers) {
  testing::TempHome home;
  auto workspaces = std::make_shared<WorkspaceTable>();
  workspaces->with([](auto& map) { map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = "/tmp"}; });
  SessionContext context{.workspaces = workspaces};
  auto thread = start_shared_session(context, "ws", EngineType::Claude)->result.thread.id;
  // Turn 1 was answered by Codex and Claude has no binding yet, so the first send must replay it.
  auto items = json_of(R"([{"kind":"message","role":"user","text":"q1"},{"kind":"message","role":"assistant","text":"a1","engineSource":"codex"}])");
  ASSERT_TRUE(sync_shared_session_snapshot(context, "ws", thread, {items.begin(), items.end()}, EngineType::Claude));

  std::vector<engine::MessageArgs> sent;
  // Run inside the fake send, which is after the pre-send record and before the post-send write.
  // It stays empty for the first two messages.
  std::function<void()> during_send;
  // Reports the session S1 each time, while the turn id follows the number of calls: t1, t2, t3.
  SendDeps deps{.claude_send = [&](const engine::MessageArgs& args) -> command_registry::CommandAnswer {
    sent.push_back(args);
    if (during_send) during_send();
    json result{{"sessionId", "S1"}, {"turn", {{"id", "t" + std::to_string(sent.size())}}}};
    return command_registry::AnswerValue(json{{"engine", "claude"}, {"result", result}, {"sessionId", "S1"}});
  }};
  auto send = [&](const std::string& text) {
    return send_shared_session_message(context, deps,
                                       SendMessageRequest{.workspace_id = "ws", .thread_id = thread, .text = text});
  };

  auto first = send("q2");
  ASSERT_TRUE(first) << first.error();
  // A placeholder binding is not a session to resume, so the send starts a new one and passes the
  // placeholder as the thread id.
  EXPECT_FALSE(sent[0].continue_session);
  EXPECT_FALSE(sent[0].session_id);
  EXPECT_TRUE(sent[0].thread_id->starts_with("claude-pending-shared-")) << *sent[0].thread_id;
  EXPECT_TRUE(sent[0].text.ends_with("\n\nCurrent user request:\nq2")) << sent[0].text;
  EXPECT_EQ(first->native_thread_id, "claude:S1");
  EXPECT_EQ(first->turn, json({{"id", "t1"}}));
  EXPECT_EQ(first->result["sessionId"], "S1");

  // The next send continues that session, with nothing to replay.
  auto second = send("q3");
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(sent[1].continue_session);
  // The binding holds "claude:S1"; the part after "claude:" is passed on as the session to
  // continue.
  EXPECT_EQ(sent[1].session_id, "S1");
  EXPECT_EQ(sent[1].text, "q3");
  auto meta = read_shared_session_meta("ws", *parse_shared_session_id(thread));
  // Two messages were sent after the one stored turn, yet the number is 2, not 3. No snapshot is
  // stored between them, and sending alone does not add one per message.
  EXPECT_EQ(meta->last_turn_seq, 2u);

  // A post-send write that cannot take the lock: the sent message is still a
  // success, and the meta keeps its pre-send record.
  core::ScopedTimeoutOverride quick(kSharedStoreLockWait.name(), std::chrono::milliseconds(100));
  auto lock = *shared_session_meta_path("ws", *parse_shared_session_id(thread));
  lock += ".lock";
  // The lock file has to appear during the send. Written any earlier, it would stand in the way of
  // the pre-send record, and the message would not reach the fake.
  during_send = [&] { testing::write_file(lock, "pid=1\n"); };
  auto third = send("q4");
  ASSERT_TRUE(third) << third.error();
  // The turn id t3 shows that the third message was really sent and its result passed through,
  // although the record could not be updated.
  EXPECT_EQ(third->turn, json({{"id", "t3"}}));
  fs::remove(lock);
  EXPECT_EQ(read_shared_session_meta("ws", *parse_shared_session_id(thread))->last_turn_seq, 2u);
}

}  // namespace
}  // namespace tolvex::shared_sessions
