// The phases of a Claude turn one at a time: start() against a small fake
// `claude`, read_until_end() over a pipe the test writes, finish() over the
// state reading would have left.

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/deadline.h"
#include "core/fd.h"
#include "engine/claude/session.h"
#include "engine/claude/turn_run.h"
#include "engine/claude_forwarder.h"
#include "engine/claude_stream_events.h"
#include "support/fake_bin.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace tolvex::engine::claude {
namespace {

namespace ev = engine::events;
using tolvex::testing::json_text;

struct Pipe {
  core::UniqueFd read, write;
};

// Uses EXPECT because ASSERT returns without a value, which a function returning a Pipe cannot do.
// fds[0] is the read end and fds[1] the write end.
Pipe make_pipe() {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  return {core::UniqueFd(fds[0]), core::UniqueFd(fds[1])};
}

// write() may accept only part of the text, so the loop drops what was taken and offers the rest.
// A failed ASSERT leaves only this helper; the calling test runs on.
void write_all(const core::UniqueFd& fd, std::string_view text) {
  while (!text.empty()) {
    auto n = ::write(fd.get(), text.data(), text.size());
    ASSERT_GT(n, 0);
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

class TurnRunTest : public ::testing::Test {
 protected:
  // Subscribes before any run exists, so a test sees its events from the first one. A second call
  // replaces both session and receiver, and events not yet drained from the earlier session are
  // gone.
  std::shared_ptr<ClaudeSession> make_session(std::optional<std::string> bin = std::nullopt) {
    EngineConfig config;
    config.bin_path = std::move(bin);
    session = ClaudeSession::create("ws-1", work.path(), config);
    events.emplace(session->subscribe());
    return session;
  }

  SendMessageParams params(std::string text) {
    SendMessageParams p;
    p.text = std::move(text);
    return p;
  }

  // The zero deadline takes what is already queued and does not wait, so call it after the step
  // under test has returned. Only the event is kept; its turn id and timing are dropped.
  std::vector<EngineEvent> drain() {
    std::vector<EngineEvent> out;
    while (auto e = events->receive(core::Deadline::zero())) out.push_back(std::move(e->event));
    return out;
  }

  // Attaches stdout lines (ended) and an empty stderr to the run.
  void feed(TurnRun& run, std::string_view lines) {
    // Everything is written before anyone reads, so the lines must fit in the pipe's buffer; a
    // longer text would block here for good.
    auto out = make_pipe();
    auto err = make_pipe();
    write_all(out.write, lines);
    // With the write ends closed, the reader meets the end of the stream right after the last
    // line. Left open, reading would go on waiting for more.
    out.write.reset();
    err.write.reset();
    run.attach(std::move(out.read), std::move(err.read));
  }

  // Declared first and so destroyed last: the folder outlives the session that works in it.
  tolvex::testing::TempDir work{"tolvex-turn"};
  std::shared_ptr<ClaudeSession> session;
  std::optional<core::Broadcast<ClaudeTurnEvent>::Receiver> events;
};

// Only start() runs here; nothing reads the child's output or finishes the turn, so the test ends
// by interrupting the session.
TEST_F(TurnRunTest, StartWritesTheMessageRegistersTheChildAndAnnouncesTheTurn) {
  tolvex::testing::FakeBin bin;
  auto stdin_copy = work.path() / "stdin.jsonl";
  // The copy gets its final name by a rename, so the file either does not exist or is complete.
  // Waiting on the plain output file could catch it half written.
  auto fake = bin.add("claude", "cat > '" + stdin_copy.string() + ".part' && mv '" + stdin_copy.string() + ".part' '" +
                                    stdin_copy.string() + "'");
  make_session(fake.string());
  auto p = params("hello there");
  TurnRun run(*session, p, "turn-1", true);
  ASSERT_TRUE(run.start());

  auto got = drain();
  // Two events and no more: the session under its placeholder id, as no output has been read yet,
  // then the turn.
  ASSERT_EQ(got.size(), 2u);
  auto* started = got[0].get_if<ev::SessionStarted>();
  ASSERT_TRUE(started);
  EXPECT_EQ(started->session_id, "pending");
  EXPECT_TRUE(got[1].is<ev::TurnStarted>());
  EXPECT_EQ(session->active_process_ids().size(), 1u);
  EXPECT_TRUE(run.milestones().stdin_closed_at_ms);

  // The fake renames its copy once stdin closed, so the whole message is
  // there; it may take as long as a child may take to say anything.
  auto deadline = core::Deadline::after(kStartupNoEventTimeout.get());
  while (!std::filesystem::exists(stdin_copy) && !deadline.expired())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto sent = work.read("stdin.jsonl");
  EXPECT_NE(sent.find("hello there"), std::string::npos) << sent;
  // The message must be a JSON object closed by a newline, since the child reads its input line by
  // line.
  EXPECT_TRUE(sent.ends_with("}\n")) << sent;
  (void)session->interrupt();
}

TEST_F(TurnRunTest, StartRefusalsPublishTheErrorAndStartNothing) {
  // An empty bin stands for the missing program, and error is the beginning of the expected text,
  // not the whole of it.
  struct Case {
    std::string name;
    std::function<void(SendMessageParams&)> change;
    bool disposed = false;
    std::string error;
    std::string bin = "";
  };
  auto none = [](SendMessageParams&) {};
  const std::string missing = (work.path() / "no-such-claude").string();
  const auto not_executable = work.path() / "claude-not-executable";
  tolvex::testing::write_file(not_executable, "#!/bin/sh\nexit 0\n");
  // The first three cases also run with the missing program, yet expect their own error. That pins
  // the order: disposal, model and session id are checked before the program is looked up.
  const std::vector<Case> cases{
      {"disposed", none, true, "Claude session disposed; refusing to start new process"},
      {"model as option", [](auto& p) { p.model = "--help"; }, false, "invalid model for Claude session"},
      {"session id as option", [](auto& p) { p.session_id = "-r"; }, false, "invalid sessionId for Claude session"},
      {"missing program", none, false, "The claude program set in the settings does not exist: " + missing},
      {"bare name on no folder of PATH", none, false,
       "The claude program set in the settings is not found on the search path: claude-nowhere", "claude-nowhere"},
      {"folder", none, false, "The claude program set in the settings is a folder: " + work.path().string(),
       work.path().string()},
      {"file that may not run", none, false,
       "The claude program set in the settings is not executable: " + not_executable.string(), not_executable.string()},
      // Taken as set, as the spawn runs it: not as the trimmed path.
      {"spaces around a program", none, false, "The claude program set in the settings does not exist:  /bin/sh",
       " /bin/sh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_session(c.bin.empty() ? missing : c.bin);
    if (c.disposed) session->mark_disposed();
    auto p = params("hi");
    c.change(p);
    TurnRun run(*session, p, "turn-1", true);
    auto started = run.start();
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().starts_with(c.error)) << started.error();
    auto got = drain();
    // The error is the only event: a refused start must not announce a session or a turn first.
    ASSERT_EQ(got.size(), 1u);
    auto* error = got[0].get_if<ev::TurnError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->error, started.error());
    EXPECT_TRUE(session->active_process_ids().empty());
  }
}

// attach() stands in for start(), so no "pending" session is announced and the first event comes
// from the lines themselves.
TEST_F(TurnRunTest, ReadingTurnsLinesIntoEventsAndLearnsTheSession) {
  make_session();
  auto p = params("hi");
  TurnRun run(*session, p, "turn-1", true);
  feed(run,
       "{\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"sess-1\"}\n"
       "{\"type\":\"stream_event\",\"event\":{\"type\":\"content_block_delta\",\"index\":0,"
       "\"delta\":{\"type\":\"text_delta\",\"text\":\"Hel\"}}}\n"
       "\n"
       "not a stream line\n"
       "{\"type\":\"stream_event\",\"event\":{\"type\":\"content_block_delta\",\"index\":0,"
       "\"delta\":{\"type\":\"text_delta\",\"text\":\"lo\"}}}\n"
       "{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"result\":\"Hello\",\"session_id\":\"sess-1\"}\n");
  ASSERT_TRUE(run.read_until_end());

  const auto& state = run.state();
  EXPECT_TRUE(state.valid_event);
  // "Hel" and "lo" make "Hello", and the result line, which repeats the whole answer, must not add
  // it again. The line that is not JSON goes to output_text with its newline, while the blank line
  // leaves no trace there.
  EXPECT_EQ(state.turn_text, "Hello");
  EXPECT_EQ(state.output_text, "not a stream line\n");
  EXPECT_EQ(state.learned_session_id, "sess-1");
  EXPECT_FALSE(state.runtime_error);
  EXPECT_EQ(session->get_session_id(), "sess-1");
  std::vector<std::string> seen;
  for (const auto& e : drain()) {
    if (auto* s = e.get_if<ev::SessionStarted>()) seen.push_back("session " + s->session_id);
    if (auto* d = e.get_if<ev::TextDelta>()) seen.push_back("text " + d->text);
  }
  // The id stands in both the init and the result line but is announced once.
  EXPECT_EQ(seen, (std::vector<std::string>{"session sess-1", "text Hel", "text lo"}));
}

TEST_F(TurnRunTest, ReadingStopsAtBrokenTextAndAtASilentStart) {
  make_session();
  auto p = params("hi");
  {
    TurnRun run(*session, p, "turn-1", true);
    // The bytes 0xff and 0xfe can never occur in UTF-8, so the second line is broken after a valid
    // first one.
    feed(run, "{\"type\":\"system\",\"session_id\":\"s\"}\n\xff\xfe\n{\"type\":\"assistant\"}\n");
    // Broken text still counts as a completed read: the error is left in the state for finish() to
    // report. The silent start below differs, as there read_until_end() itself fails and has
    // already published the error.
    ASSERT_TRUE(run.read_until_end());
    EXPECT_TRUE(run.state().read_error);
    EXPECT_EQ(run.state().runtime_error, "Failed to read Claude stream output: stream did not contain valid UTF-8");
  }
  // Empties the queue, so the error looked for below can only come from the second run.
  drain();

  // A child that says nothing valid before the start-up limit is stopped.
  core::ScopedTimeoutOverride quick(kStartupNoEventTimeout.name(), std::chrono::milliseconds(50));
  TurnRun run(*session, p, "turn-2", true);
  // Not done with feed(), because the write end of stdout has to stay open: the stream must fall
  // silent, not end. "warming up" is output but no valid event, so it does not satisfy the 50 ms
  // limit and comes back as the diagnostic sample.
  auto out = make_pipe();
  auto err = make_pipe();
  write_all(out.write, "warming up\n");
  err.write.reset();
  run.attach(std::move(out.read), std::move(err.read));
  auto read = run.read_until_end();
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().find("without a valid stream event. Diagnostic sample:\nwarming up"), std::string::npos)
      << read.error();
  std::optional<ev::TurnError> error;
  for (const auto& e : drain())
    if (auto* t = e.get_if<ev::TurnError>()) error = *t;
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, "claude_stream_no_event_timeout");
}

// No child is started and nothing is read: each case places a finished reading state in the run,
// so finish() has only that state to decide from.
TEST_F(TurnRunTest, FinishDecidesTheOutcomeFromWhatWasRead) {
  struct Case {
    std::string name;
    TurnReadState state;
    Result<std::string> outcome;
    std::string last_event;  // the last event published, as its kind and text
  };
  // Text alone is not success: "nothing valid" has text "x" but no valid event and fails, while a
  // valid event without text fails too. With a runtime error the other output is added on a new
  // line without its own trailing newline: "API Error: 500" and "more\n" give "API Error:
  // 500\nmore". Where error_event is set, the error is returned but not published again, hence the
  // empty last event.
  const std::vector<Case> cases{
      {"answered", {.valid_event = true, .turn_text = "Hello"}, std::string("Hello"), "completed {\"text\":\"Hello\"}"},
      {"no child, no text", {.valid_event = true}, Err("Claude process terminated unexpectedly"),
       "error Claude process terminated unexpectedly"},
      {"runtime error with output",
       {.valid_event = true, .turn_text = "x", .output_text = "more\n", .runtime_error = "API Error: 500"},
       Err("API Error: 500\nmore"), "error API Error: 500\nmore"},
      {"already reported", {.valid_event = true, .error_event = true, .turn_text = "x", .runtime_error = "boom"},
       Err("boom"), ""},
      {"nothing valid", {.turn_text = "x"}, Err("Claude stream-json ended without a valid stream event."),
       "error Claude stream-json ended without a valid stream event."},
  };
  make_session();
  auto p = params("hi");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TurnRun run(*session, p, "turn-1", true);
    run.state() = c.state;
    EXPECT_EQ(run.finish(), c.outcome);
    // Stays empty when neither a completion nor an error was published, which is what the "already
    // reported" case expects.
    std::string last;
    for (const auto& e : drain()) {
      if (auto* done = e.get_if<ev::TurnCompleted>()) last = "completed " + (done->result ? json_text(*done->result) : "");
      if (auto* error = e.get_if<ev::TurnError>()) last = "error " + error->error;
    }
    EXPECT_EQ(last, c.last_event);
    // Checked after each case, as all of them share one session and the id "turn-1": an entry left
    // by one would be carried into the next.
    EXPECT_EQ(session->per_turn_entry_count(), 0u);
  }
}

TEST_F(TurnRunTest, FinishReportsAStoppedTurnAndAFailedChild) {
  tolvex::testing::FakeBin bin;
  auto p = params("hi");
  {
    // exec lets sleep take over the shell's process, so stopping the child's pid stops the sleep
    // too and no grandchild stays behind holding the pipes.
    make_session(bin.add("claude", "cat >/dev/null; exec sleep 60").string());
    TurnRun run(*session, p, "turn-1", true);
    ASSERT_TRUE(run.start());
    // The turn is stopped before anything was read, so finish() has no valid event and no text; it
    // must still report the stop and not a broken stream.
    ASSERT_TRUE(session->interrupt_turn("turn-1"));
    EXPECT_EQ(run.finish(), Err("Session stopped."));
  }
  {
    make_session(bin.add("claude-fails", "cat >/dev/null; echo 'bad flag' >&2; exit 3").string());
    TurnRun run(*session, p, "turn-1", true);
    ASSERT_TRUE(run.start());
    // The child closes its output without a single event, but well before the start-up limit, so
    // reading itself succeeds. finish() then prefers the child's stderr, without its newline, to
    // the general message about a missing stream event.
    ASSERT_TRUE(run.read_until_end());
    EXPECT_EQ(run.finish(), Err("bad flag"));
  }
}


namespace forwarded {

// The recorded turn's answer (the lines after its tool call), as claude wrote them.
std::string recorded_answer_lines() {
  // The init line is kept although it comes before the tool call, because the session id is
  // learned from it.
  std::string out;
  bool after_tool = false;
  for (const auto& line : tolvex::testing::claude_turn_stream_lines()) {
    const std::string type = line.value("type", "");
    if (type == "system" && line.value("subtype", "") == "init") out += json_text(line) + "\n";
    if (after_tool) out += json_text(line) + "\n";
    // Set after the append above, so the first user line, which carries the tool's result, is
    // itself left out and copying begins with the line after it.
    if (type == "user") after_tool = true;
  }
  return out;
}

}  // namespace forwarded

// What the page is sent for each streamed piece of text: the piece, where it
// goes and the stream's timing marks; nothing of the line claude wrote.
TEST_F(TurnRunTest, EachStreamedTextDeltaReachesThePageWithoutTheEnginesLine) {
  make_session();
  auto p = params("hi");
  TurnRun run(*session, p, "turn-1", true);
  feed(run, forwarded::recorded_answer_lines());
  ASSERT_TRUE(run.read_until_end());

  // The forwarder needs these hooks, but the test looks only at what it emits, so they do nothing.
  struct NoOps final : ClaudeForwarderRuntimeOps {
    void queue_runtime_sync(std::string_view) override {}
    void release_terminal() override {}
    void touch_turn_activity() override {}
    void touch_stream_activity() override {}
  } ops;
  std::vector<event_sink::AppServerEvent> sent;
  // The thread starts as "claude:pending"; the session event from the init line must replace it
  // before the first delta, as the thread id checked below is the real one.
  ClaudeForwarderState state("turn-1", "claude:pending", "claude-item-1", "claude-reasoning-1");
  // Reads the receiver directly because drain() throws the timing away, and the forwarder needs it
  // for the marks.
  while (auto item = events->receive(core::Deadline::zero()))
    handle_claude_forwarder_event(item->event, item->timing, state, ops,
                                  [&](event_sink::AppServerEvent e) { sent.push_back(std::move(e)); });

  // Compared as an exact set, so a mark that is missing fails the test just as a new one does;
  // change this list together with the marks.
  const std::set<std::string> timing_keys{
      "source", "stdoutReceivedAtMs", "processSpawnStartedAtMs", "processSpawnedAtMs", "stdinWriteStartedAtMs",
      "stdinClosedAtMs", "turnStartedAtMs", "firstStdoutLineAtMs", "firstValidStreamEventAtMs", "firstTextDeltaAtMs",
      "sessionEmittedAtMs", "forwarderReceivedAtMs", "appServerEmittedAtMs", "spawnToStdinClosedMs",
      "stdinClosedToFirstStdoutMs", "firstStdoutToFirstValidEventMs", "firstValidEventToFirstTextDeltaMs",
      "stdinClosedToFirstTextDeltaMs", "stdoutToSessionEmitMs", "sessionEmitToForwarderMs",
      "forwarderToAppServerEmitMs", "stdoutToAppServerEmitMs"};
  std::string text;
  int deltas = 0;
  for (const auto& e : sent) {
    if (e.message.value("method", "") != "item/agentMessage/delta") continue;
    ++deltas;
    // The keys are read back from the written JSON, not from the event in memory, so the check
    // covers what the page really receives.
    std::string written;
    event_sink::append_json(written, e);
    const auto params = tolvex::testing::json_of(written)["message"]["params"];
    std::set<std::string> keys, timing;
    for (auto it = params.begin(); it != params.end(); ++it) keys.insert(it.key());
    EXPECT_EQ(keys, (std::set<std::string>{"delta", "itemId", "threadId", "tolvexTiming"})) << written;
    for (auto it = params["tolvexTiming"].begin(); it != params["tolvexTiming"].end(); ++it) timing.insert(it.key());
    EXPECT_EQ(timing, timing_keys);
    EXPECT_TRUE(params["tolvexTiming"]["stdoutReceivedAtMs"].is_number()) << written;
    EXPECT_EQ(params["threadId"], "claude:a4252c36-a5b6-4a86-b488-e68cc6fd7e62");
    EXPECT_EQ(params["itemId"], "claude-item-1");
    text += params.value("delta", "");
    // Beside the piece and the timing marks only the envelope and two ids.
    const auto bulk = written.size() - json_text(params["tolvexTiming"]).size() - params.value("delta", "").size();
    // What remains after taking off the timing marks and the piece itself has to stay small.
    // Carrying the engine's line along would push it up even if the key names still matched.
    EXPECT_LT(bulk, 256u) << written;
  }
  // Counted as well as joined: pieces merged into one delta would give the same text but not the
  // same count.
  EXPECT_EQ(deltas, 3);
  EXPECT_EQ(text, "Wrote the file for you.");
}

}  // namespace
}  // namespace tolvex::engine::claude
