// The Claude engine in the engines' one shape: a turn sent through the
// interface reaches a subscriber of the engine as it reaches one of the
// session, and the engine's sessions are listed, found and removed by
// workspace.

#include <gtest/gtest.h>

#include "engine/claude/claude_fixture.h"
#include "engine/claude/engine.h"
#include "engine/claude/manager.h"
#include "support/json_text.h"

namespace tolvex::engine::claude::testing {
namespace {

// "turn-id kind text" of each event received so far.
std::vector<std::string> received(core::Broadcast<TurnEvent>::Receiver& events) {
  std::vector<std::string> out;
  while (auto e = events.receive(core::Deadline::zero())) {
    std::string line = e->turn_id + " " + std::to_string(e->event.value.index());
    if (auto* d = e->event.get_if<ev::TextDelta>()) line += " " + d->text;
    if (auto* done = e->event.get_if<ev::TurnCompleted>(); done && done->result)
      line += " " + tolvex::testing::json_text(*done->result);
    out.push_back(std::move(line));
  }
  return out;
}

TEST_F(ClaudeEngineTest, ATurnThroughTheEngineReachesItsSubscribers) {
  std::unique_ptr<CliEngine> engine = make_claude_engine();
  engine->set_configuration(EngineConfig{.bin_path = program.string()});
  auto engine_events = engine->subscribe();
  auto claude = engine->session_for("ws-2", setup.work);
  ASSERT_TRUE(claude);
  EXPECT_EQ(engine->session_for("ws-2", setup.work), claude);
  EXPECT_EQ(engine->list(), std::vector<std::string>{"ws-2"});
  auto session_events = claude->subscribe();

  model.enqueue(ModelReply::say({"hello", " there"}));
  auto text = claude->send(params("say hello"), "turn-e");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "hello there");

  auto through_engine = received(engine_events);
  EXPECT_EQ(through_engine, received(session_events));
  bool completed = false;
  for (const auto& line : through_engine) {
    EXPECT_TRUE(line.starts_with("turn-e ")) << line;
    completed = completed || line.ends_with(R"({"text":"hello there"})");
  }
  EXPECT_TRUE(completed) << ::testing::PrintToString(through_engine);

  auto removed = engine->remove("ws-2");
  ASSERT_TRUE(removed);
  EXPECT_TRUE(*removed);
  EXPECT_TRUE(engine->list().empty());
  EXPECT_FALSE(engine->find("ws-2"));
  EXPECT_FALSE(engine->remove("ws-2"));
}

}  // namespace
}  // namespace tolvex::engine::claude::testing
