/*
 * Gives each test its own session, scripted model and event receiver. A test enqueues model
 * replies, runs a turn on another thread with start_turn, and reads events on its own thread
 * through wait_for or drain. Both add what they read to `seen`, so events still unread when a turn
 * ends get there only by a further drain.
 */
#pragma once
// The real claude against the loopback model service, driven through a
// ClaudeSession, with the session's events collected.

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <string>
#include <vector>

#include "core/env.h"
#include "engine/claude/session.h"
#include "support/agents.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::engine::claude::testing {

using namespace std::chrono_literals;
using tolvex::testing::ModelReply;
using tolvex::testing::ModelService;
using tolvex::testing::TempHome;
namespace ev = engine::events;

using tolvex::testing::eventually;

class ClaudeEngineTest : public ::testing::Test {
 public:
  void SetUp() override {
    auto lookup = tolvex::testing::find_peer("claude");
    if (!lookup.path) {
      // Both macros return from SetUp, so `session` and `events` stay empty when claude is not
      // found.
      if (lookup.required) GTEST_FAIL() << lookup.why;
      GTEST_SKIP() << lookup.why;
    }
    program = *lookup.path;
    setup = tolvex::testing::claude_setup(home, model, program);
    for (const auto& [k, v] : setup.env) env::set_override(k, v);
    // As root the CLI takes --dangerously-skip-permissions only inside a sandbox.
    env::set_override("IS_SANDBOX", "1");
    // Made after the overrides, so the environment is ready for the session and its children.
    session = make_session();
    events.emplace(session->subscribe());
  }

  std::shared_ptr<ClaudeSession> make_session() {
    EngineConfig config;
    config.bin_path = program.string();
    return ClaudeSession::create("ws-1", setup.work, config);
  }

  SendMessageParams params(std::string text, std::optional<std::string> access_mode = std::nullopt) {
    SendMessageParams p;
    p.text = std::move(text);
    p.access_mode = std::move(access_mode);
    return p;
  }

  // Every event published so far.
  std::vector<ClaudeTurnEvent> drain() {
    // A zero deadline takes what is there without waiting. The loop ends at the first failed
    // receive, Lagged included.
    std::vector<ClaudeTurnEvent> out;
    while (auto e = events->receive(core::Deadline::zero())) out.push_back(std::move(*e));
    seen.insert(seen.end(), out.begin(), out.end());
    return out;
  }

  // Waits for an event of type T (keeps everything seen in `seen`).
  template <class T>
  std::optional<T> wait_for(core::Deadline deadline = core::Deadline::after(tolvex::testing::kAgentTurnTimeout.get())) {
    // One deadline covers the whole wait, so a run of other events does not extend it.
    for (;;) {
      auto e = events->receive(deadline);
      if (!e) {
        // Lagged means that events were lost, not that the stream ended, so the wait goes on.
        if (e.error().kind == core::BroadcastError::Lagged) continue;
        return std::nullopt;
      }
      seen.push_back(*e);
      if (auto* v = e->event.get_if<T>()) return *v;
    }
  }

  template <class T>
  std::vector<T> all_of(const std::vector<ClaudeTurnEvent>& list) {
    std::vector<T> out;
    for (const auto& e : list)
      if (auto* v = e.event.get_if<T>()) out.push_back(*v);
    return out;
  }

  std::string describe(const std::vector<ClaudeTurnEvent>& list);

  std::future<Result<std::string>> start_turn(SendMessageParams p, std::string turn_id) {
    // The future of std::async blocks in its destructor, so a test that leaves early still waits
    // for its turn before the fixture goes.
    return std::async(std::launch::async, [this, p = std::move(p), turn_id = std::move(turn_id)] {
      return session->send_message_with_auto_compact_retry(p, turn_id);
    });
  }

  // Members are destroyed in reverse, so the receiver and this reference to the session go before
  // the model service and the home.
  TempHome home;
  ModelService model;
  std::filesystem::path program;
  tolvex::testing::AgentSetup setup;
  std::shared_ptr<ClaudeSession> session;
  std::optional<core::Broadcast<ClaudeTurnEvent>::Receiver> events;
  std::vector<ClaudeTurnEvent> seen;
};

}  // namespace tolvex::engine::claude::testing
