// A Codex session around small script children: the framing of both pipes,
// requests and their time-outs, the end of the child, the watches, the timing
// side channel, plan-mode enforcement and compaction through the message
// chain. The real program is in the integration tests; scripts stand in only
// for what it cannot be made to do.

#include <signal.h>

#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backend/app_server/session.h"
#include "backend/app_server_fixtures.h"
#include "backend/app_server/lifecycle.h"
#include "core/env.h"
#include "core/process.h"
#include "event_sink/recording_emitter.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace tolvex::backend::app_server {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CollectingSink;
using testing::eventually;

// The child gets all three streams as pipes, and the session takes ownership of it. Nothing reads
// its output yet; Running adds the reading tasks, while Fed leaves them out.
std::shared_ptr<WorkspaceSession> session_around(const std::string& script) {
  auto child = process::Child::spawn({.argv = {"/bin/sh", "-c", script},
                                      .stdin_mode = process::Stdio::Pipe,
                                      .stdout_mode = process::Stdio::Pipe,
                                      .stderr_mode = process::Stdio::Pipe});
  // An ASSERT cannot be used in a function that returns a value. The error is read only when the
  // check fails, because the macro evaluates the streamed part only then.
  EXPECT_TRUE(child.has_value()) << child.error();
  return std::make_shared<WorkspaceSession>(testing::workspace_entry("ws", "/"), std::move(*child), "direct",
                                            "/bin/sh", app_server::now_millis());
}

// A session whose three tasks read the script child.
struct Running {
  explicit Running(const std::string& script) : session(session_around(script)) {
    // The pipes are moved out under the session's own access to the child. The reading tasks then
    // own them, while the child stays in the session to be waited for and killed.
    auto [out, err] = session->with_child([](std::unique_ptr<process::Child>& c) {
      return std::pair(c->take_stdout(), c->take_stderr());
    });
    spawn_workspace_session_runtime_tasks(session, std::move(out), std::move(err), "ws", sink);
  }
  // The scripts sleep for 30 seconds, so without this a child and its tasks would outlive the
  // test.
  ~Running() { testing::stop_session(session); }
  // The sink is declared before the session because members are built in this order, and the tasks
  // started in the constructor body need both.
  std::shared_ptr<CollectingSink> sink = std::make_shared<CollectingSink>();
  std::shared_ptr<WorkspaceSession> session;
};

// A session whose child keeps every line it is sent in a file; messages are
// fed to the chain by the test itself.
struct Fed {
  // The path is put between single quotes for the shell, so spaces in the temporary directory's
  // name do no harm.
  Fed() : session(session_around("cat > '" + (dir.path() / "in.jsonl").string() + "'")) {}
  ~Fed() { testing::stop_session(session); }
  // The message runs through the chain on the calling thread, so tests look at the sink straight
  // afterwards without waiting. What the child receives takes longer and is read through
  // written().
  void feed(json message) { process_workspace_stdout_value(*session, sink, "ws", std::move(message)); }
  // Polls until enough lines have arrived. When the wait runs out it returns what the last poll
  // found, so a caller that needs an exact count has to check it.
  std::vector<json> written(std::size_t at_least) {
    std::vector<json> lines;
    (void)eventually([&] {
      // Each poll reads the file again from its start; without clearing, earlier lines would be
      // counted twice.
      lines.clear();
      // The shell creates the file once the child runs, which may be after the first poll.
      if (!fs::exists(dir.path() / "in.jsonl")) return false;
      // `cat` may be amid a line (it writes what it reads in pieces): only
      // the lines already ended are read.
      auto text = testing::read_file(dir.path() / "in.jsonl");
      // Cuts everything behind the last line end. With no line end at all, erasing from 0 leaves
      // an empty text, so a half-written object is not given to the parser, which would throw.
      text.erase(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);
      std::istringstream in(text);
      for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
      return lines.size() >= at_least;
    });
    return lines;
  }
  // Must stay above the session: the constructor uses the path to build the script, and members
  // are built in the order of declaration. It is also removed last, after the session is gone.
  testing::TempDir dir;
  CollectingSink sink;
  std::shared_ptr<WorkspaceSession> session;
};

// Gives one entry for each message, with "?" where there is no method in text form, so that
// positions in the result match positions in the input.
std::vector<std::string> methods(const std::vector<json>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) {
    auto it = m.is_object() ? m.find("method") : m.end();
    out.push_back(m.is_object() && it != m.end() && it->is_string() ? it->get<std::string>() : "?");
  }
  return out;
}

TEST(AppServerSession, StdoutFramingSkipsBlanksReportsBadLinesAndSurvivesBadBytes) {
  // In the raw strings the backslashes reach printf or awk, which turn them into line ends and
  // tabs. The byte \377 is not valid UTF-8. The 100000 letters exceed the 64 KiB a Linux pipe
  // holds by default, so that line has to be put together from several reads. The final sleep
  // keeps both pipes open.
  std::string script = R"(printf '\n \t\n{"method":"a","params":{}}\r\nnot json\n{"method":"b"} word\n')"
                       "\nprintf '{\"method\":\"c\",\"params\":{\"t\":\"\\377\"}}\\n'\n"
                       R"(awk 'BEGIN{s="";for(i=0;i<100000;i++)s=s "x";printf "{\"method\":\"long\",\"params\":{\"s\":\"%s\"}}\n",s}')"
                       "\nprintf '\\377 raw bytes on stderr\\n  kept as is  \\nRMCP::transport::worker transport channel "
                       "closed AuthRequired(x)\\n' >&2\n"
                       R"(printf '{"method":"last"}\n'; exec sleep 30)";
  Running run(script);
  ASSERT_TRUE(eventually([&] { return !run.sink->with_method("last").empty(); }));
  // Standard error is read apart from standard output, so "last" says nothing about how far the
  // other pipe has been read. Both need a wait.
  ASSERT_TRUE(eventually([&] { return run.sink->with_method("codex/stderr").size() >= 2; }));
  auto all = run.sink->messages();
  // The order between the two pipes is not fixed. The stderr messages are taken out before the
  // order of the rest is checked.
  std::vector<json> out;
  for (auto& m : all)
    if (m["method"] != "codex/stderr") out.push_back(m);
  ASSERT_EQ(methods(out), (std::vector<std::string>{"a", "codex/parseError", "codex/parseError", "c", "long", "last"}));
  EXPECT_EQ(out[1]["params"]["raw"], "not json");
  // A valid object followed by another word is a bad line as a whole. The object in front is not
  // delivered, and the raw text is reported in full.
  EXPECT_EQ(out[2]["params"]["raw"], R"({"method":"b"} word)");
  EXPECT_FALSE(out[2]["params"]["error"].get<std::string>().empty());
  // These three bytes are U+FFFD, the replacement character. The invalid byte is replaced before
  // parsing, so one bad byte does not cost the whole message.
  EXPECT_EQ(out[3]["params"]["t"], "\xEF\xBF\xBD");
  EXPECT_EQ(out[4]["params"]["s"].get<std::string>().size(), 100000u);
  auto stderr_lines = run.sink->with_method("codex/stderr");
  // The script writes three lines to standard error; the third is the known transport noise and is
  // filtered out. The second keeps its outer spaces.
  ASSERT_EQ(stderr_lines.size(), 2u);
  EXPECT_EQ(stderr_lines[0]["params"]["message"], "\xEF\xBF\xBD raw bytes on stderr");
  EXPECT_EQ(stderr_lines[1]["params"]["message"], "  kept as is  ");
  // Bad lines must not count as an end of the runtime: the child is still asleep.
  EXPECT_FALSE(run.session->runtime_end_emitted.load());
}

TEST(AppServerSession, StdoutClosedWhileTheChildLivesEndsItAndKillsItsGroup) {
  // The shell closes its standard output and then becomes the sleep, so the reader sees the end of
  // the pipe while the process is still there.
  Running run("exec 1>&-; exec sleep 30");
  auto pool = std::make_shared<testing::RecordingPool>();
  // Without active work no thread or request would be affected, and the front end would be told
  // nothing, as EndReasonsAndTheSingleReport shows further down.
  pool->active_work = true;
  run.session->attach_runtime_manager(pool);
  // Taken while the child is still in place, because the last check needs the number after the
  // session has ended it.
  auto pid = static_cast<pid_t>(*run.session->process_id());
  ASSERT_TRUE(eventually([&] { return !run.sink->with_method("runtime/ended").empty(); }));
  auto ended = run.sink->with_method("runtime/ended");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0]["params"]["reasonCode"], "stdout_eof");
  // The end was noticed on the pipe, not from the exit of the process, so there is no exit code to
  // report.
  EXPECT_EQ(ended[0]["params"]["exitCode"], nullptr);
  EXPECT_EQ(pool->ends().size(), 1u);
  // A killed process keeps its /proc entry until its parent has waited for it. That the entry
  // disappears shows both the kill and the wait.
  EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); }));
}

TEST(AppServerSession, RequestsWaitingWhenTheChildEndsFailWithTheEndMessage) {
  // head leaves after two lines, so the child cannot exit before both requests below have been
  // written. An earlier exit could make a write fail with another message.
  Running run("head -n 2 >/dev/null; exit 1");
  // A request that timed out earlier is still unanswered. It supplies the affected thread and
  // counts with the two waiting ones, which gives the 3 checked below.
  run.session->record_timed_out_request(99, {"turn/start", "th", app_server::now_millis()});
  // send_request blocks until there is an answer or an end, so each request needs its own thread.
  auto first = std::async(std::launch::async, [&] { return run.session->send_request("x/one", json::object()); });
  auto second = std::async(std::launch::async, [&] { return run.session->send_request("x/two", json::object()); });
  std::string text = "[RUNTIME_ENDED] Managed runtime process exited unexpectedly with code 1.";
  auto a = first.get();
  auto b = second.get();
  ASSERT_FALSE(a.has_value());
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(a.error(), text);
  EXPECT_EQ(b.error(), text);
  ASSERT_TRUE(eventually([&] { return !run.sink->with_method("runtime/ended").empty(); }));
  auto params = run.sink->with_method("runtime/ended")[0]["params"];
  EXPECT_EQ(params["pendingRequestCount"], 3);
  EXPECT_EQ(params["exitCode"], 1);
  EXPECT_EQ(params["affectedThreadIds"], json::array({"th"}));
  // The end clears the records of timed-out requests, since no late answer can come from this
  // child any more.
  EXPECT_EQ(run.session->take_timed_out_request(99), std::nullopt);
  EXPECT_EQ(run.session->stale_reuse_reason(), "runtime-end-emitted");
}

TEST(AppServerSession, ConcurrentWritersWriteWholeLines) {
  Fed fed;
  // Linux keeps a single pipe write whole only up to 4096 bytes. With 10000 the lines could be
  // mixed, so the session itself has to let one writer finish before the next.
  std::string big(10000, 'z');
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < 50; ++i) ASSERT_TRUE(fed.session->write_message({{"w", w}, {"i", i}, {"pad", big}}));
    });
  // The threads refer to the session and the padding by reference, so they have to end before
  // either goes away.
  for (auto& t : writers) t.join();
  // 4 writers times 50 messages. A mixed line would normally fail already in the parser inside
  // written().
  auto lines = fed.written(200);
  ASSERT_EQ(lines.size(), 200u);
  for (const auto& line : lines) EXPECT_EQ(line["pad"].get<std::string>().size(), big.size());
}

TEST(AppServerSession, ResponsesCompleteTheirRequestsAndLateTurnStartsBecomeEvents) {
  Fed fed;
  auto& s = *fed.session;
  auto first = std::async(std::launch::async, [&] { return s.send_request("model/list", json::object()); });
  // Waiting until the first request is registered fixes the numbering: it holds id 1, and the next
  // request gets 2. Without the wait the ids below could be swapped.
  ASSERT_TRUE(eventually([&] { return s.pending_request_count() == 1; }));
  ASSERT_TRUE(s.fire_and_forget_request("thread/compact/start", json::object()));
  ASSERT_TRUE(s.send_notification("initialized"));
  // The answer carries its id as the text "1" while the request was sent with the number 1. Both
  // have to lead to the same waiting request, and the caller gets the message unchanged.
  fed.feed({{"id", "1"}, {"result", {{"ok", true}}}});
  EXPECT_EQ(first.get().value(), json({{"id", "1"}, {"result", {{"ok", true}}}}));
  // The waiting request may be written after the two lines sent meanwhile.
  auto lines = fed.written(3);
  // A set is used because the order of the lines may vary. The notification was sent without
  // params, and its line has no "params" key at all.
  std::set<std::string> texts;
  for (const auto& line : lines) texts.insert(testing::json_text(line));
  EXPECT_EQ(texts, (std::set<std::string>{R"({"id":1,"method":"model/list","params":{}})",
                                          R"({"id":2,"method":"thread/compact/start","params":{}})",
                                          R"({"method":"initialized"})"}));

  // A server request with the same id as a waiting request goes to the front
  // end; a bare reply completes the request; an error answer is an answer.
  auto third = std::async(std::launch::async, [&] { return s.send_request("x", json::object()); });
  ASSERT_TRUE(eventually([&] { return s.pending_request_count() == 1; }));
  fed.feed({{"id", 3}, {"method", "item/commandExecution/requestApproval"}, {"params", json::object()}});
  // The count is still 1: the server's request has a method, so it does not use up the waiting
  // request with the same id 3. The earlier request sent without waiting is not in the count
  // either.
  EXPECT_EQ(s.pending_request_count(), 1u);
  fed.feed({{"id", 3}});
  EXPECT_EQ(third.get().value(), json({{"id", 3}}));
  auto fourth = std::async(std::launch::async, [&] { return s.send_request("x", json::object()); });
  ASSERT_TRUE(eventually([&] { return s.pending_request_count() == 1; }));
  fed.feed({{"id", 4}, {"error", {{"message", "no"}}}});
  EXPECT_EQ(fourth.get().value()["error"]["message"], "no");

  // Time-outs: the record is kept, a late answer to "turn/start" becomes a
  // turn event once, and a bare reply does not consume the record.
  auto timed_out = s.send_request_with_timeout("turn/start", {{"threadId", " t "}}, std::chrono::milliseconds(20));
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_EQ(timed_out.error(), "request timed out");
  // The time-out moves the request from the waiting ones to the timed-out records, so it is no
  // longer counted here.
  EXPECT_EQ(s.pending_request_count(), 0u);
  fed.feed({{"id", 5}, {"result", {{"turn", {{"id", "u"}, {"threadId", "t"}}}}}});
  // The same late answer again. The first one used up the record, so this one finds nothing and
  // adds no second turn event.
  fed.feed({{"id", 5}, {"result", {{"turn", {{"id", "u"}, {"threadId", "t"}}}}}});
  auto late = fed.sink.with_method("turn/started");
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0]["params"]["turnId"], "u");
  EXPECT_EQ(late[0]["params"]["late_response"], true);
  ASSERT_FALSE(s.send_request_with_timeout("turn/start", {{"threadId", "t"}}, std::chrono::milliseconds(20)));
  fed.feed({{"id", 6}});
  // The bare reply left the record in place, so it can be taken here once. The second take finds
  // it gone.
  auto record = s.take_timed_out_request(6);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->method, "turn/start");
  EXPECT_EQ(record->thread_id, "t");
  EXPECT_EQ(s.take_timed_out_request(6), std::nullopt);

  fed.feed({{"method", nullptr}, {"params", {{"threadId", "t"}}}});
  fed.feed({{"params", {{"threadId", "t"}}}});
  fed.feed(json::array({1, 2}));
  // The bare reply for id 6 and the repeated late answer left nothing in the sink. Of the three
  // messages without a method in text form, just one got through.
  EXPECT_EQ(methods(fed.sink.messages()),
            (std::vector<std::string>{"item/commandExecution/requestApproval", "turn/started", "?"}));
}

TEST(AppServerSession, TimedOutRecordsAreForgottenAfterTenMinutes) {
  Fed fed;
  auto now = app_server::now_millis();
  // The third field is the time of the request. The records lie 5000 ms on either side of the
  // 600000 ms limit, a margin that a slow test run will not use up.
  fed.session->record_timed_out_request(1, {"a", std::nullopt, now - 600000 - 5000});
  fed.session->record_timed_out_request(2, {"b", std::nullopt, now - 600000 + 5000});
  EXPECT_EQ(fed.session->take_timed_out_request(1), std::nullopt);
  EXPECT_TRUE(fed.session->take_timed_out_request(2));
}

TEST(AppServerSession, FailedWriteLeavesNoPendingRequest) {
  // With no child the write fails at once. The request was registered before the write, so it must
  // be removed again; otherwise it would be counted at the end as still waiting.
  auto session = std::make_shared<WorkspaceSession>(testing::workspace_entry("ws", "/"), nullptr, "direct", "x", 1);
  auto answer = session->send_request("x", json::object());
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(session->pending_request_count(), 0u);
  EXPECT_FALSE(session->probe_health(std::chrono::milliseconds(10)).has_value());
}

TEST(AppServerSession, EndReasonsAndTheSingleReport) {
  auto session = std::make_shared<WorkspaceSession>(testing::workspace_entry("ws", "/"), nullptr, "direct", "x", 7);
  auto code = runtime_end_from_process_status(*session, {.code = 1, .signal = 0});
  EXPECT_EQ(code.reason_code, "process_exit");
  EXPECT_EQ(code.message, "[RUNTIME_ENDED] Managed runtime process exited unexpectedly with code 1.");
  // After a signal the code of -1 is not passed on: the exit code is empty, and the signal is
  // given as text.
  auto signal = runtime_end_from_process_status(*session, {.code = -1, .signal = 9});
  EXPECT_EQ(signal.exit_signal, "9");
  EXPECT_EQ(signal.exit_code, std::nullopt);
  // Working out a reason changes nothing in the session. It becomes unfit for reuse once the end
  // is handled or a shutdown is requested.
  EXPECT_EQ(session->stale_reuse_reason(), std::nullopt);

  CollectingSink sink;
  auto pool = std::make_shared<testing::RecordingPool>();
  session->attach_runtime_manager(pool);
  session->handle_runtime_end(sink, code);
  // Several watchers can notice the same end. The first report wins, so the pool sees one end,
  // with "process_exit", and this second call is ignored.
  session->handle_runtime_end(sink, signal);
  EXPECT_TRUE(sink.messages().empty());  // nothing was affected
  ASSERT_EQ(pool->ends().size(), 1u);
  EXPECT_EQ(pool->ends()[0].reason_code, "process_exit");

  auto stopped = std::make_shared<WorkspaceSession>(testing::workspace_entry("ws", "/"), nullptr, "direct", "x", 7);
  // With the flag set, the same kind of exit counts as a manual shutdown, not as an unexpected
  // end.
  stopped->shutdown_requested.store(true);
  EXPECT_TRUE(stopped->record_shutdown_source(RuntimeShutdownSource::idle_eviction));
  // The first recorded source is kept, and a later one is refused. The message and the reuse
  // reason below both name the idle eviction.
  EXPECT_FALSE(stopped->record_shutdown_source(RuntimeShutdownSource::app_exit));
  auto manual = runtime_end_from_process_status(*stopped, {.code = 0, .signal = 0});
  EXPECT_EQ(manual.reason_code, "manual_shutdown");
  EXPECT_EQ(manual.message, "[RUNTIME_ENDED] Managed runtime stopped after manual shutdown (source: idle_eviction).");
  EXPECT_EQ(manual.exit_code, 0);
  // The turn has no id, so its thread counts as active while the list of affected turns stays
  // empty. The active thread is also what makes the end worth reporting.
  stopped->record_runtime_event_activity(json::parse(R"({"method":"turn/started","params":{"threadId":"t"}})"));
  stopped->handle_runtime_end(sink, manual);
  auto ended = sink.with_method("runtime/ended");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0]["params"]["shutdownSource"], "idle_eviction");
  EXPECT_EQ(ended[0]["params"]["hadActiveLease"], true);
  EXPECT_EQ(ended[0]["params"]["affectedTurnIds"], json::array());
  EXPECT_EQ(stopped->stale_reuse_reason(), "idle-eviction-shutdown-requested");
}

TEST(AppServerSession, BackgroundThreadsGetTheirMessagesInsteadOfTheFrontEnd) {
  Fed fed;
  // The channel stands for a helper thread inside the program: what is sent to "bg" goes there and
  // not to the front end.
  auto channel = core::Channel<json>::make();
  fed.session->register_background_thread("bg", channel);
  emit_workspace_event(*fed.session, fed.sink, "ws", {{"method", "m"}, {"params", {{"threadId", "bg"}}}});
  emit_workspace_event(*fed.session, fed.sink, "ws", {{"method", "m"}, {"params", {{"threadId", "fg"}}}});
  // A message without a thread cannot belong to a background thread, so it goes to the front end.
  // That gives two messages in the sink and one in the channel.
  emit_workspace_event(*fed.session, fed.sink, "ws", {{"method", "m"}});
  EXPECT_EQ(fed.sink.messages().size(), 2u);
  ASSERT_EQ(channel->size(), 1u);
  fed.session->handle_runtime_end(fed.sink, {"[RUNTIME_ENDED] x", std::nullopt, "stdout_eof", std::nullopt});
  // Closing the channel releases a reader that would otherwise wait for a message that cannot
  // come.
  EXPECT_TRUE(channel->closed());
  auto ended = fed.sink.with_method("runtime/ended");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0]["params"]["affectedThreadIds"], json::array({"bg"}));
}

TEST(AppServerSession, ResumeWatchStallsTheTurnOrIsDisarmedByItsThread) {
  // Shortens the real wait to 20 ms by its name. The setting itself is not touched, which is why
  // the message further down still speaks of 360 seconds.
  core::ScopedTimeoutOverride sleep("app_server.resume_watch", std::chrono::milliseconds(20));
  env::ScopedOverrides saved;
  // An override left from elsewhere would change the number in the message. Without one the
  // default of 360000 ms applies, and the saved overrides come back at the end of the test.
  env::remove_override(std::string(app_server::kResumeTimeoutVariable));
  auto session = std::make_shared<WorkspaceSession>(testing::workspace_entry("ws", "/"), nullptr, "direct", "x", 7);
  auto pool = std::make_shared<testing::RecordingPool>();
  session->attach_runtime_manager(pool);
  auto emitter = std::make_shared<event_sink::RecordingEmitter>();
  core::Scheduler scheduler;
  session->start_resume_pending_watch(scheduler, emitter, " t ", "t1", {});
  ASSERT_TRUE(eventually([&] { return emitter->count() == 1; }));
  auto params = emitter->events()[0].payload()["message"]["params"];
  EXPECT_EQ(params["reasonCode"], "resume_timeout");
  EXPECT_EQ(params["turnId"], "t1");
  EXPECT_EQ(params["message"],
            "[TURN_STALLED] User input was submitted, but Codex did not resume within 360s. You can continue from the "
            "latest visible state.");
  EXPECT_EQ(params["runtimeGeneration"], "pid:unknown:startedAt:7");
  // The watch reports to the pool twice: when it is armed and when it times out. Without the
  // second report the pool would go on treating the thread as busy. The thread id " t " arrives
  // trimmed.
  ASSERT_TRUE(eventually([&] { return pool->foreground().size() == 2; }));
  EXPECT_EQ(pool->foreground()[0], "resume-pending t user-input-resume");
  EXPECT_EQ(pool->foreground()[1], "settle t resume-pending-timeout");

  // From here on the watches must stay quiet while the table is worked through, so each gets two
  // seconds, longer than the calls of one case should take.
  core::ScopedTimeoutOverride long_sleep("app_server.resume_watch", std::chrono::seconds(2));
  // The turn named here is the one being left behind, not the one awaited. For this trigger the
  // resume is proved by the start of a different turn.
  app_server::ResumePendingTrigger fusion{app_server::ResumeTriggerKind::QueueFusion, "t1"};
  struct Case {
    app_server::ResumePendingTrigger trigger;
    std::optional<std::string_view> turn, method;
    // After user input, an event of the awaited turn "t1", or one that names no turn, ends the
    // watch, but an event of "t2" does not. After a fusion only "turn/started" with a turn other
    // than "t1" does; a start without a turn id is not enough.
    bool disarmed;
  } cases[] = {
      {{}, "t2", "item/started", false},
      {{}, std::nullopt, "item/started", true},
      {{}, " t1 ", "turn/completed", true},
      {fusion, "t1", "turn/started", false},
      {fusion, "t2", "item/started", false},
      {fusion, std::nullopt, "turn/started", false},
      {fusion, "t2", "turn/started", true},
  };
  for (const auto& c : cases) {
    // After user input the turn to wait for is known. After a fusion the new turn has no id yet,
    // so none is given.
    auto turn = c.trigger.kind == app_server::ResumeTriggerKind::UserInput ? std::optional<std::string_view>("t1")
                                                                           : std::nullopt;
    session->start_resume_pending_watch(scheduler, nullptr, "w", turn, c.trigger);
    // An event of another thread must leave the watch for "w" alone. If it did not, the cases that
    // expect an armed watch would fail.
    session->clear_resume_pending_watch("other", c.turn, c.method);
    session->clear_resume_pending_watch("w", c.turn, c.method);
    EXPECT_EQ(!session->resume_pending_state("w").has_value(), c.disarmed) << c.turn.value_or("-") << " " << *c.method;
  }
}

TEST(AppServerSession, TurnTimingTravelsWithTheTurnsMessages) {
  auto session = std::make_shared<WorkspaceSession>(testing::workspace_entry("ws", "/"), nullptr, "direct", "x", 7);
  session->start_codex_turn_timing("t", 1000);
  session->record_codex_turn_start_response("t", 1500);
  // Takes the message by value and returns the enriched copy. The time is passed in, so the
  // differences below do not depend on the clock.
  auto enrich = [&](json m, std::uint64_t at) {
    session->enrich_codex_turn_timing(m, at);
    return m;
  };
  auto first = enrich(json::parse(R"({"method":"item/reasoning/delta","params":{"threadId":"t","delta":"x"}})"), 1600);
  const auto& t1 = first["params"]["tolvexTiming"];
  EXPECT_EQ(t1["firstRuntimeEventReceivedAtMs"], 1600);
  EXPECT_EQ(t1["firstStreamEventMethod"], "item/reasoning/delta");
  EXPECT_EQ(t1["turnStartRequestToResponseMs"], 500);
  // Marks not reached yet are written as null, so the object has the same keys from the first
  // message on.
  EXPECT_EQ(t1["firstTextDeltaReceivedAtMs"], nullptr);
  // A delta of spaces is an agent message event but no text. It sets the 1700 mark checked below
  // and is counted among the events before the first text.
  enrich(json::parse(R"({"method":"item/agentMessage/delta","params":{"threadId":"t","delta":"  "}})"), 1700);
  enrich(json::parse(R"({"method":"item/started","params":{"threadId":"t","item":{"type":"mcpToolCall"}}})"), 1750);
  auto not_object = enrich(json::parse(R"({"method":"x/y","params":{"threadId":"t","delta":5}})"), 1760);
  auto delta = enrich(
      json::parse(R"({"method":"item/agentMessage/delta","params":{"threadId":"t","delta":"Hi","tolvexTiming":{"keep":1}}})"),
      1800);
  const auto& t2 = delta["params"]["tolvexTiming"];
  EXPECT_EQ(t2["keep"], 1);
  // The reasoning delta, the blank delta, the tool start and "x/y" came before; the message that
  // brings "Hi" is not counted itself.
  EXPECT_EQ(t2["eventCountBeforeFirstTextDelta"], 4);
  EXPECT_EQ(t2["reasoningEventCountBeforeFirstTextDelta"], 1);
  EXPECT_EQ(t2["toolEventCountBeforeFirstTextDelta"], 1);
  EXPECT_EQ(t2["methodsBeforeFirstTextDelta"],
            json::array({"item/reasoning/delta", "item/agentMessage/delta", "item/started", "x/y"}));
  // The first text came at 1800 and the response at 1500, which gives 300.
  EXPECT_EQ(t2["turnStartResponseToFirstTextDeltaMs"], 300);
  EXPECT_EQ(t2["firstAgentMessageEventReceivedAtMs"], 1700);
  EXPECT_EQ(t2["firstToolEventMethod"], "item/started");
  // A value that is not an object cannot take keys, so it is replaced. The object with "keep"
  // above was merged instead.
  auto replaced = enrich(json::parse(R"({"method":"turn/completed","params":{"threadId":"t","tolvexTiming":"s"}})"), 2000);
  EXPECT_EQ(replaced["params"]["tolvexTiming"]["stdoutReceivedAtMs"], 2000);
  EXPECT_EQ(replaced["params"]["tolvexTiming"]["turnStartResponseToThisEventMs"], 500);
  // The completed turn takes its timing with it. A later message of the same thread is passed on
  // unchanged until a new turn is started.
  auto after = enrich(json::parse(R"({"method":"item/started","params":{"threadId":"t"}})"), 2100);
  EXPECT_FALSE(after["params"].contains("tolvexTiming"));

  // The response is recorded without a start. Its own time, 900, also serves as the start, hence a
  // difference of 0.
  session->record_codex_turn_start_response("n", 900);
  auto answered = enrich(json::parse(R"({"method":"a","params":{"threadId":"n"}})"), 950);
  EXPECT_EQ(answered["params"]["tolvexTiming"]["turnStartRequestToResponseMs"], 0);
  auto params_text = enrich(json::parse(R"({"method":"a","params":"x"})"), 950);
  EXPECT_EQ(params_text["params"], "x");
}

// The timing text is the object's own compact form: keys in byte order, so a
// sink can write it into the message's text as it is.
TEST(AppServerSession, TurnTimingTextIsTheCompactFormOfItsObject) {
  app_server::CodexTurnTimingState full;
  full.turn_start_request_started_at_ms = 1000;
  full.turn_start_response_received_at_ms = 1500;
  // The quotes and the line end in the method name have to be escaped, or the text would no longer
  // be valid JSON.
  app_server::TimingMark mark{1600, "item/\"x\"\n"};
  full.first_runtime_event = full.first_stream_event = full.first_reasoning_event = full.first_tool_event = mark;
  full.first_assistant_item_event = full.first_agent_message_event = app_server::TimingMark{1700, std::nullopt};
  // Earlier than the response at 1500 and the item at 1700, so a plain unsigned subtraction would
  // wrap to a huge number. These differences must come out as 0.
  full.first_text_delta = app_server::TimingMark{1400, "item/agentMessage/delta"};
  full.methods_before_first_text_delta = {"a", "b"};
  full.event_count_before_first_text_delta = 4294967295u;
  // The empty state has to give the same 30 keys as the full one, with null for what is not known.
  for (const auto& state : {app_server::CodexTurnTimingState{}, full}) {
    auto text = app_server::TurnTimingText(state).for_message(1450);
    auto value = testing::json_of(text);
    ASSERT_EQ(value.size(), 30u) << text;
    // Writing the parsed object again must give the same bytes. This fails if a key is out of
    // order, a space is added or an escape is spelt differently.
    EXPECT_EQ(testing::json_text(value), text);
  }
  auto value = testing::json_of(app_server::TurnTimingText(full).for_message(1450));
  EXPECT_EQ(value["firstAssistantItemEventToFirstTextDeltaMs"], 0);  // never below 0
  EXPECT_EQ(value["turnStartResponseToThisEventMs"], 0);
  EXPECT_EQ(value["firstRuntimeEventMethod"], "item/\"x\"\n");
  EXPECT_EQ(value["firstAssistantItemEventMethod"], nullptr);
  EXPECT_EQ(value["eventCountBeforeFirstTextDelta"], 4294967295u);
}

// A sink that writes text gets the timing as text beside the message; one
// that keeps trees gets it in the message. Either way the front end sees the
// same object, and a "tolvexTiming" object already there keeps its keys.
TEST(AppServerSession, TurnTimingReachesTextAndTreeSinksAlike) {
  // Both kinds of sink get the same two messages, and the same checks hold for both once the text
  // has been merged.
  for (bool takes_text : {true, false}) {
    auto session = std::make_shared<WorkspaceSession>(testing::workspace_entry("ws", "/"), nullptr, "direct", "x", 7);
    session->start_codex_turn_timing("t", 1000);
    CollectingSink sink;
    sink.takes_text = takes_text;
    process_workspace_stdout_value(*session, sink, "ws",
                                              testing::json_of(R"({"method":"item/started","params":{"threadId":"t"}})"));
    process_workspace_stdout_value(
        *session, sink, "ws",
        testing::json_of(R"({"method":"turn/completed","params":{"threadId":"t","tolvexTiming":{"keep":1}}})"));
    auto events = sink.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].params_text.has_value(), takes_text);
    // The second message already has a "tolvexTiming" object. Adding the text beside it would give
    // the key twice, so here the values are merged into the tree even for a sink that takes text.
    EXPECT_EQ(events[1].params_text.has_value(), false);  // merged into the object there
    for (auto& event : events) {
      // Puts the text into the message where there is one, so that both sinks can be compared by
      // the same lookups.
      event_sink::merge_params_text(event);
      const auto& timing = event.message["params"]["tolvexTiming"];
      EXPECT_EQ(timing["source"], "codex-app-server") << takes_text;
      EXPECT_EQ(timing["turnStartRequestStartedAtMs"], 1000);
      EXPECT_EQ(timing["firstRuntimeEventMethod"], "item/started");
    }
    EXPECT_EQ(events[1].message["params"]["tolvexTiming"]["keep"], 1);
  }
}

struct StrictProfile {
  StrictProfile() { env::set_override("RAVIK_CODEX_COLLABORATION_PROFILE", "strict"); }
  // A member is built before the constructor body runs, so the state is saved before the profile
  // is set and restored when the struct goes.
  env::ScopedOverrides saved;
};

json msg(const char* text) { return json::parse(text); }

TEST(AppServerSession, DefaultModeQuestionsAreAnsweredEmptyAndReplaced) {
  StrictProfile strict;
  Fed fed;
  // "code" is the default mode, in which questions to the user are blocked. Thread "unknown" has
  // no mode, so its question passes through.
  fed.session->thread_mode_state().set("c", "code");
  fed.feed(msg(R"({"id":7,"method":"item/tool/requestUserInput","params":{"threadId":"c"}})"));
  fed.feed(msg(R"({"id":8,"method":"item/tool/requestUserInput","params":{"threadId":"unknown"}})"));
  fed.session->mode_enforcement_enabled.store(false);
  fed.feed(msg(R"({"id":9,"method":"item/tool/requestUserInput","params":{"threadId":"c"}})"));
  auto out = fed.sink.messages();
  ASSERT_EQ(methods(out), (std::vector<std::string>{"collaboration/modeBlocked", "item/tool/requestUserInput",
                                                    "item/tool/requestUserInput"}));
  EXPECT_EQ(out[0]["params"]["requestId"], 7);
  EXPECT_EQ(out[0]["params"]["reasonCode"], "request_user_input_blocked_in_default_mode");
  // The server waits for a reply to its request, so the blocked question gets one with no answers.
  // Without it the turn would hang. The front end sees the notice instead.
  EXPECT_EQ(fed.written(1)[0], msg(R"({"id":7,"result":{"answers":{}}})"));

  env::set_override("RAVIK_CODEX_COLLABORATION_PROFILE", "official");
  // Enforcement is switched on again so that the profile alone explains why the question passes.
  fed.session->mode_enforcement_enabled.store(true);
  fed.feed(msg(R"({"id":10,"method":"item/tool/requestUserInput","params":{"threadId":"c"}})"));
  EXPECT_EQ(fed.sink.messages().back()["id"], 10);
}

TEST(AppServerSession, FinishedPlanTurnAsksWhetherToImplementIt) {
  StrictProfile strict;
  Fed fed;
  fed.session->thread_mode_state().set("p", "plan");
  fed.feed(msg(R"({"method":"turn/started","params":{"threadId":"p","turnId":"u1"}})"));
  // The plan arrives as a structured update and not as text. That is enough for the question at
  // the end of the turn.
  fed.feed(msg(R"({"method":"turn/plan/updated","params":{"threadId":"p","plan":[1,2,3]}})"));
  fed.feed(msg(R"({"method":"turn/completed","params":{"threadId":"p","turn":{"id":"u1"}}})"));
  auto out = fed.sink.messages();
  ASSERT_EQ(methods(out), (std::vector<std::string>{"turn/started", "turn/plan/updated", "turn/completed",
                                                    "item/tool/requestUserInput"}));
  // The number comes from a counter in the session, and the prefix marks a question made by the
  // client, whose id cannot clash with the server's numeric ids.
  EXPECT_EQ(out[3]["id"], "tolvex-plan-apply:1");
  EXPECT_EQ(out[3]["params"]["turnId"], "u1");
  EXPECT_FALSE(fed.session->plan_turn_state("p"));
  // The session remembers which thread its own question belongs to. The server did not ask it, so
  // the answer has to be recognised by this id.
  EXPECT_EQ(fed.session->take_synthetic_user_input_request("tolvex-plan-apply:1"), "p");
}

TEST(AppServerSession, BlockerOnADeltaInterruptsAsksAndHidesTheRestOfTheTurn) {
  StrictProfile strict;
  Fed fed;
  fed.session->thread_mode_state().set("q", "plan");
  fed.feed(msg(R"({"method":"turn/started","params":{"threadId":"q","turnId":"u2"}})"));
  // The delta with the blocker is not passed on: the question takes its place in the sink.
  fed.feed(msg(R"({"method":"item/agentMessage/delta","params":{"threadId":"q","delta":"出现阻塞，需要你确认下一步"}})"));
  fed.feed(msg(R"({"method":"item/started","params":{"threadId":"q","item":{"type":"reasoning"}}})"));
  // The declined command is a result of the interruption and is hidden. The next one did run, so
  // the front end still has to see how it ended.
  fed.feed(msg(R"({"method":"item/completed","params":{"threadId":"q","item":{"type":"commandExecution","status":"declined"}}})"));
  fed.feed(msg(R"({"method":"item/completed","params":{"threadId":"q","item":{"type":"commandExecution","status":"completed"}}})"));
  fed.feed(msg(R"({"method":"processing/heartbeat","params":{"threadId":"q"}})"));
  // The end of the turn must get through, or the front end would show the turn as running. Its
  // text speaks of a blocker again, but the question has been asked once already and is not
  // repeated.
  fed.feed(msg(R"({"method":"turn/completed","params":{"threadId":"q","text":"出现阻塞，需要你确认"}})"));
  auto out = fed.sink.messages();
  ASSERT_EQ(methods(out), (std::vector<std::string>{"turn/started", "item/tool/requestUserInput", "item/completed",
                                                    "turn/completed"}));
  EXPECT_EQ(out[1]["id"], "tolvex-plan-blocker:1");
  EXPECT_EQ(out[2]["params"]["item"]["status"], "completed");
  auto interrupt = fed.written(1)[0];
  EXPECT_EQ(interrupt["method"], "turn/interrupt");
  // The turn id comes from the "turn/started" message above, since the delta did not name one. An
  // interrupt needs both ids.
  EXPECT_EQ(interrupt["params"], msg(R"({"threadId":"q","turnId":"u2"})"));
  EXPECT_FALSE(fed.session->plan_turn_state("q"));
}

TEST(AppServerSession, PlanModeBlocksRepositoryChangesAndDeclinesTheirApproval) {
  StrictProfile strict;
  Fed fed;
  fed.session->thread_mode_state().set("r", "plan");
  fed.feed(msg(R"({"method":"item/started","params":{"threadId":"r","item":{"type":"commandExecution","command":"git push"}}})"));
  // The id is 0, which is a valid id and must not be taken for a missing one. The request has to
  // be answered, or the server would wait for the decision.
  fed.feed(msg(R"({"id":0,"method":"item/commandExecution/requestApproval","params":{"threadId":"r"}})"));
  auto out = fed.sink.messages();
  ASSERT_EQ(methods(out), (std::vector<std::string>{"collaboration/modeBlocked", "collaboration/modeBlocked"}));
  EXPECT_EQ(out[0]["params"]["blockedMethod"], "item/tool/commandExecution:git push");
  EXPECT_EQ(out[1]["params"]["blockedMethod"], "item/commandExecution/requestApproval");
  // The decline is the first line the child receives: the command start before it was a
  // notification and got no reply.
  EXPECT_EQ(fed.written(1)[0], msg(R"({"id":0,"result":{"decision":"decline"}})"));
}

TEST(AppServerSession, UsageOverTheThresholdCompactsAnIdleThread) {
  Fed fed;
  fed.session->set_auto_compaction(92.0, true);
  // (150000 + 40000) / 200000 is 95 percent, over the threshold of 92. No turn has been started,
  // so the thread is idle.
  auto usage = msg(R"({"method":"thread/tokenUsage/updated","params":{"threadId":"c","tokenUsage":
      {"last":{"inputTokens":150000,"cachedInputTokens":40000},"modelContextWindow":200000}}})");
  fed.feed(usage);
  fed.feed(usage);  // within the spacing: nothing more
  // The usage message goes out first and the notice of the compaction follows, so the front end
  // sees the cause before the effect.
  auto out = fed.sink.messages();
  ASSERT_EQ(methods(out), (std::vector<std::string>{"thread/tokenUsage/updated", "thread/compacting",
                                                    "thread/tokenUsage/updated"}));
  EXPECT_EQ(out[1]["params"], msg(R"({"threadId":"c","thread_id":"c","thresholdPercent":92.0,
      "threshold_percent":92.0,"auto":true,"manual":false})"));
  auto sent = fed.written(1)[0];
  EXPECT_EQ(sent["method"], "thread/compact/start");
  EXPECT_EQ(sent["params"], msg(R"({"threadId":"c"})"));

  // A failed send emits nothing and frees the thread for a later attempt.
  auto closed = std::make_shared<WorkspaceSession>(testing::workspace_entry("ws", "/"), nullptr, "direct", "x", 7);
  closed->set_auto_compaction(92.0, true);
  CollectingSink sink;
  process_workspace_stdout_value(*closed, sink, "ws", usage);
  EXPECT_EQ(methods(sink.messages()), std::vector<std::string>{"thread/tokenUsage/updated"});
}

}  // namespace
}  // namespace tolvex::backend::app_server
