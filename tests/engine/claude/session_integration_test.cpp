#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/log.h"
#include "core/process.h"
#include "engine/claude/claude_fixture.h"
#include "engine/claude/manager.h"
#include "support/fake_bin.h"
#include "support/json_text.h"
#include "support/waits.h"

namespace tolvex::engine::claude::testing {
namespace {

TEST_F(ClaudeEngineTest, ResumeSendsTheEarlierExchangeAndAForkGetsANewId) {
  ASSERT_TRUE(session->send_message(params("remember the word tangerine"), "turn-1"));
  auto first_id = session->get_session_id();
  ASSERT_TRUE(first_id);

  auto resume = params("what was the word?");
  resume.continue_session = true;
  resume.session_id = first_id;
  ASSERT_TRUE(session->send_message(resume, "turn-2"));
  auto requests = model.model_requests();
  EXPECT_NE(requests.back().http.body.find("remember the word tangerine"), std::string::npos);
  EXPECT_EQ(session->get_session_id(), first_id);

  auto fork = params("fork it");
  fork.fork_session_id = first_id;
  ASSERT_TRUE(session->send_message(fork, "turn-3"));
  EXPECT_NE(model.model_requests().back().http.body.find("remember the word tangerine"), std::string::npos);
  EXPECT_NE(session->get_session_id(), first_id);

  auto bad = params("x");
  bad.session_id = "--settings=/tmp/x";
  auto refused = session->send_message(bad, "turn-4");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid sessionId for Claude session");
}

// A session whose first turn ended before the CLI wrote anything (a refused
// access mode) is continued by starting that same session afresh; resumed,
// the CLI would answer "No conversation found" to every later message.
TEST_F(ClaudeEngineTest, ContinuingASessionTheCliNeverWroteStartsItAfresh) {
  const std::string id = "5b0c6a52-8d0e-4c3a-9f1e-2a7d4c9b1e60";
  auto next = params("hello again");
  next.continue_session = true;
  next.session_id = id;
  auto sent = session->send_message(next, "turn-1");
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(session->get_session_id(), id);
  auto again = params("and once more");
  again.continue_session = true;
  again.session_id = id;
  ASSERT_TRUE(session->send_message(again, "turn-2"));
  EXPECT_NE(model.model_requests().back().http.body.find("hello again"), std::string::npos)
      << "the second turn resumes the session the first one wrote";
}

TEST_F(ClaudeEngineTest, WarmChildServesAMatchingTurnAndADifferentModelKillsIt) {
  auto warm_params = params("");
  auto warm = session->prewarm(warm_params);
  ASSERT_TRUE(warm && *warm) << (warm ? "" : warm.error());
  auto known = session->known_child_pids();
  ASSERT_EQ(known.size(), 1u);
  // The same settings keep the same child.
  auto again = session->prewarm(warm_params);
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(**again, **warm);
  EXPECT_EQ(session->known_child_pids(), known);

  log::CaptureLog capture;
  auto turn = params("hello");
  turn.session_id = *warm;
  auto text = session->send_message(turn, "turn-w");
  ASSERT_TRUE(text) << text.error();
  EXPECT_TRUE(capture.contains("using pre-warmed CLI process for turn turn-w"));

  auto other = session->prewarm(warm_params);
  ASSERT_TRUE(other && *other);
  auto warm_pid = session->known_child_pids();
  ASSERT_EQ(warm_pid.size(), 1u);
  auto switched = params("hello");
  switched.session_id = *other;
  switched.model = "claude-sonnet-9";
  ASSERT_TRUE(session->send_message(switched, "turn-m"));
  EXPECT_TRUE(capture.contains("prewarm miss (killing warm child)"));
  EXPECT_FALSE(process::pid_alive(warm_pid[0]));
}

// The child warmed for a session's next turn read the transcript when it
// started. It serves that turn while the transcript is as it found it; once
// the session was written to after (a late write of the turn before), it is
// dropped, and the turn's own child resumes the whole session.
TEST_F(ClaudeEngineTest, AWarmChildResumesASessionOnlyAsItFoundIt) {
  ASSERT_TRUE(session->send_message(params("remember the word tangerine"), "turn-1"));
  auto id = session->get_session_id();
  ASSERT_TRUE(id);
  auto next = params("");
  next.continue_session = true;
  next.session_id = id;
  log::CaptureLog capture;
  ASSERT_TRUE(session->prewarm(next));
  auto turn = params("what was the word?");
  turn.continue_session = true;
  turn.session_id = id;
  ASSERT_TRUE(session->send_message(turn, "turn-2"));
  EXPECT_TRUE(capture.contains("using pre-warmed CLI process for turn turn-2"));
  EXPECT_FALSE(capture.contains("transcript changed"));

  ASSERT_TRUE(session->prewarm(next));
  std::filesystem::path transcript;
  for (const auto& e : std::filesystem::recursive_directory_iterator(home.root()))
    if (e.path().filename() == *id + ".jsonl") transcript = e.path();
  ASSERT_FALSE(transcript.empty());
  std::filesystem::last_write_time(transcript, std::filesystem::last_write_time(transcript) + std::chrono::seconds(2));
  auto third = params("and the word again?");
  third.continue_session = true;
  third.session_id = id;
  ASSERT_TRUE(session->send_message(third, "turn-3"));
  EXPECT_TRUE(capture.contains("prewarm miss (transcript changed"));
  EXPECT_FALSE(capture.contains("using pre-warmed CLI process for turn turn-3"));
  EXPECT_NE(model.model_requests().back().http.body.find("what was the word?"), std::string::npos);
}

TEST_F(ClaudeEngineTest, PromptTooLongRunsCompactAndOneRetry) {
  ASSERT_TRUE(session->send_message(params("an earlier exchange"), "turn-1"));
  // Every request is too long (the CLI's own recovery included) until the
  // engine starts its /compact.
  std::atomic<bool> too_long{true};
  std::atomic<int> retries{0};
  model.respond_with([&](const tolvex::testing::ModelRequest& r) -> std::optional<ModelReply> {
    if (too_long) return ModelReply::http_error(400, "prompt is too long: 250000 tokens > 200000 maximum");
    if (r.user_text == "a long prompt") {
      ++retries;
      return ModelReply::say({"after the retry"});
    }
    return ModelReply::say({"a summary of the conversation"});
  });
  auto next = params("a long prompt");
  next.continue_session = true;
  next.session_id = session->get_session_id();
  auto turn = start_turn(next, "turn-2");
  auto compacting = wait_for<ev::Raw>();
  while (compacting && compacting->payload.value("subtype", "") != "compacting") compacting = wait_for<ev::Raw>();
  ASSERT_TRUE(compacting) << describe(seen);
  too_long = false;
  auto text = turn.get();
  drain();
  ASSERT_TRUE(text) << text.error() << "\n" << describe(seen);
  EXPECT_EQ(*text, "after the retry");
  EXPECT_EQ(retries.load(), 1);
  EXPECT_TRUE(std::ranges::any_of(seen, [](const auto& e) { return e.turn_id == "turn-2::auto-compact"; }));
}

TEST_F(ClaudeEngineTest, PromptTooLongWithoutASessionReturnsTheError) {
  // A CLI that fails before it names a session: nothing to compact.
  tolvex::testing::FakeBin bin;
  auto wrapper = bin.add("claude-full", "cat > /dev/null\necho '{\"type\":\"result\",\"is_error\":true,\"result\":\"Prompt is too long\"}'\nexit 1\n");
  EngineConfig config;
  config.bin_path = wrapper.string();
  auto full = ClaudeSession::create("ws-4", setup.work, config);
  auto receiver = full->subscribe();
  auto text = full->send_message_with_auto_compact_retry(params("too long"), "turn-1");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "Prompt is too long");
  while (auto e = receiver.receive(core::Deadline::zero())) EXPECT_FALSE(e->turn_id.ends_with("::auto-compact"));
}

TEST_F(ClaudeEngineTest, ProactiveCompactRunsAboveTheThresholdAndANewTurnCancelsIt) {
  env::set_override("VANTIRO_CLAUDE_COMPACT_THRESHOLD_TOKENS", "5");
  log::CaptureLog capture;
  model.enqueue(ModelReply::say({"big answer"}, {.input = 50, .output = 5}));
  // The /compact request is held until the next turn cancels it.
  model.enqueue(ModelReply::say({"summary"}).slow(60s));
  auto first = start_turn(params("fill the context"), "turn-1");
  ASSERT_TRUE(eventually([&] { return capture.contains("running proactive /compact"); }));
  ASSERT_TRUE(model.wait_for_model_requests(2, tolvex::testing::hang_deadline()));
  auto next = params("next question");
  next.continue_session = true;
  next.session_id = session->get_session_id();
  model.enqueue(ModelReply::say({"next answer"}));
  auto second = session->send_message_with_auto_compact_retry(next, "turn-2");
  auto first_text = first.get();
  ASSERT_TRUE(first_text) << first_text.error();
  EXPECT_EQ(*first_text, "big answer");
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(capture.contains("proactive /compact cancelled for user turn (turn=turn-1)"));
}

TEST_F(ClaudeEngineTest, StalledStreamIsStopped) {
  core::ScopedTimeoutOverride shorter(kStreamStallTimeout.name(), 1500ms);
  model.enqueue(ModelReply::say({"never"}).slow(60s));
  auto text = session->send_message(params("stall"), "turn-s");
  drain();
  ASSERT_FALSE(text);
  auto errors = all_of<ev::TurnError>(seen);
  ASSERT_EQ(errors.size(), 1u) << describe(seen);
  EXPECT_EQ(errors[0].code, "claude_stream_stalled");
  EXPECT_TRUE(session->active_process_ids().empty());
  EXPECT_EQ(session->per_turn_entry_count(), 0u);
}

TEST_F(ClaudeEngineTest, WrapperThatHangsAfterABannerTimesOut) {
  tolvex::testing::FakeBin bin;
  auto wrapper = bin.add("claude-banner", "echo 'Welcome to the wrapper'\nexec sleep 300\n");
  EngineConfig config;
  config.bin_path = wrapper.string();
  // The banner is in the error only if the wrapper printed it before the
  // wait ended. A loaded machine may start the wrapper later than a short
  // wait, so a wait that ended first is tried again, longer: the test never
  // guesses how soon a child prints.
  for (auto wait = 500ms;; wait *= 2) {
    core::ScopedTimeoutOverride shorter(kStartupNoEventTimeout.name(), wait);
    auto banner = ClaudeSession::create("ws-2", setup.work, config);
    auto receiver = banner->subscribe();
    auto text = banner->send_message(params("hi"), "turn-b");
    ASSERT_FALSE(text);
    std::optional<std::string> code;
    while (auto e = receiver.receive(core::Deadline::zero()))
      if (auto* err = e->event.get_if<ev::TurnError>()) code = err->code;
    EXPECT_EQ(code, "claude_stream_no_event_timeout");
    if (text.error().find("Diagnostic sample:\nWelcome to the wrapper") != std::string::npos) break;
    EXPECT_NE(text.error().find("No stdout/stderr diagnostics were observed."), std::string::npos) << text.error();
    ASSERT_LT(wait, tolvex::testing::kHangBound.get()) << "the wrapper never printed its banner";
  }
}

TEST_F(ClaudeEngineTest, WrapperRejectingHookEventsGetsOneRetry) {
  tolvex::testing::FakeBin bin;
  auto log_file = setup.work / "calls.log";
  // Logs the second argument: empty for a turn, "/context" for the probe.
  auto wrapper = bin.add("claude-old",
                         "echo \"call $2\" >> '" + log_file.string() + "'\n"
                         "for a in \"$@\"; do\n"
                         "  if [ \"$a\" = --include-hook-events ]; then echo \"error: unknown option '--include-hook-events'\" >&2; exit 1; fi\n"
                         "done\n"
                         "exec '" + program.string() + "' \"$@\"\n");
  EngineConfig config;
  config.bin_path = wrapper.string();
  auto old = ClaudeSession::create("ws-3", setup.work, config);
  auto text = old->send_message(params("hi"), "turn-o");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(tolvex::testing::read_file(log_file), "call \ncall \ncall /context\n");
}

// A message larger than the pipe's buffer meets a wrapper that exits without
// reading it: the write fails, and the exit still leads to the one retry.
TEST_F(ClaudeEngineTest, WrapperExitingBeforeItReadsTheMessageStillGetsTheRetry) {
  tolvex::testing::FakeBin bin;
  auto wrapper = bin.add("claude-old",
                         "for a in \"$@\"; do\n"
                         "  if [ \"$a\" = --include-hook-events ]; then echo \"error: unknown option '--include-hook-events'\" >&2; exit 1; fi\n"
                         "done\n"
                         "exec '" + program.string() + "' \"$@\"\n");
  EngineConfig config;
  config.bin_path = wrapper.string();
  auto old = ClaudeSession::create("ws-4", setup.work, config);
  auto text = old->send_message(params("say hi " + std::string(200 * 1024, 'x')), "turn-p");
  ASSERT_TRUE(text) << text.error();
}

TEST_F(ClaudeEngineTest, ReaperKillsOnlyALostChildOfTheEngine) {
  core::ScopedTimeoutOverride young(kReaperMinAge.name(), 0ms);
  core::ScopedTimeoutOverride quick(kReaperGrace.name(), 10ms);
  auto manager = std::make_shared<ClaudeSessionManager>();
  EngineConfig config;
  config.bin_path = program.string();
  manager->set_config(config);
  auto owned = manager->get_or_create_session("ws-r", setup.work);

  // A warm child whose handle is let go: no session holds it any more.
  auto warm = owned->prewarm(params(""));
  ASSERT_TRUE(warm && *warm);
  auto turn = params("x");
  turn.session_id = *warm;
  auto lost = owned->take_matching_prewarmed(turn, true, true);
  ASSERT_TRUE(lost);
  pid_t lost_pid = lost->pid();
  lost->detach();

  // The same command line started by someone else, and a recorded child
  // whose start time does not match.
  auto stranger = process::Child::spawn(owned->build_command(turn, true, true));
  ASSERT_TRUE(stranger);
  auto reused = process::Child::spawn(owned->build_command(turn, true, true));
  ASSERT_TRUE(reused);
  auto identity = process::read_process_identity((*reused)->pid());
  ASSERT_TRUE(identity);
  identity->start_ticks += 1;
  manager->spawned_children()->record_identity(*identity);

  // A child of a live session is left alone.
  auto held = owned->prewarm(params(""));
  ASSERT_TRUE(held && *held);

  auto killed = manager->reap_stray_cli_children();
  EXPECT_EQ(killed, std::vector<pid_t>{lost_pid});
  EXPECT_TRUE(eventually([&] { return !process::pid_alive(lost_pid); }));
  EXPECT_FALSE((*stranger)->exited());
  EXPECT_FALSE((*reused)->exited());
  EXPECT_EQ(owned->known_child_pids().size(), 1u);
  owned->mark_disposed();
}

}  // namespace
}  // namespace tolvex::engine::claude::testing
