/*
 * Exercises the record of turns in progress by feeding it hand-built notifications and reading it
 * back per workspace. A turn is opened with begin, grows through note, is read as a snapshot
 * through of_workspace, and goes away on a completion, an error or an explicit end. The first test
 * follows turns of two workspaces through that whole life, and the second overfills one turn to
 * show which notifications survive.
 */
#include "engine/running_turns.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tolvex::engine {
namespace {

using nlohmann::json;

json message(const std::string& method, json params) { return json{{"method", method}, {"params", std::move(params)}}; }
json delta(const std::string& item, const std::string& text, const std::string& thread = "opencode:ses_1") {
  return message("item/agentMessage/delta", {{"threadId", thread}, {"itemId", item}, {"delta", text}});
}

// A turn as a page opened meanwhile reads it: where it belongs, and its
// notifications with the reply's deltas joined per item.
TEST(RunningTurns, KeepsATurnsNotificationsUntilItEnds) {
  RunningTurns running;
  running.begin("ws-1", "t1", "opencode", "say hi");
  running.begin("ws-2", "t2", "gemini", "elsewhere");
  // The turn starts under a placeholder thread and session; the second thread/started brings the
  // real ones, and the snapshot must report ses_1, not pending.
  running.note("t1", message("thread/started", {{"threadId", "opencode-pending-1"}, {"sessionId", "pending"}}));
  running.note("t1", message("turn/started", {{"threadId", "opencode-pending-1"}, {"turnId", "t1"}}));
  running.note("t1", message("thread/started", {{"threadId", "opencode-pending-1"}, {"sessionId", "ses_1"}}));
  // The heartbeat is accepted but must not show up among the kept messages below.
  running.note("t1", message("processing/heartbeat", {{"threadId", "opencode:ses_1"}, {"pulse", 1}}));
  running.note("t1", delta("i1", "Hello"));
  running.note("t1", delta("i1", " there"));
  running.note("t1", message("item/started", {{"threadId", "opencode:ses_1"}, {"item", {{"id", "tool-1"}}}}));
  // Deltas join only with a directly preceding delta of the same item: "Hello" and " there" become
  // one message, but the item/started in between makes ", again" a message of its own, so text and
  // tool calls keep their order.
  running.note("t1", delta("i1", ", again"));
  running.note("t1", delta("i2", "other item"));
  running.note("unknown", delta("i1", "not a turn begun here"));

  auto turns = running.of_workspace("ws-1");
  ASSERT_EQ(turns.size(), 1u);
  const auto& t = turns[0];
  EXPECT_EQ(t.engine, "opencode");
  EXPECT_EQ(t.turn_id, "t1");
  EXPECT_EQ(t.prompt, "say hi");
  EXPECT_EQ(t.session_id, "ses_1");
  EXPECT_EQ(t.thread_id, "opencode:ses_1");
  std::vector<std::string> shown;
  for (const auto& m : t.messages) {
    std::string method = m["method"];
    shown.push_back(m["params"].contains("delta") ? method + ":" + m["params"]["delta"].get<std::string>() : method);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"thread/started", "turn/started", "thread/started",
                                             "item/agentMessage/delta:Hello there", "item/started",
                                             "item/agentMessage/delta:, again", "item/agentMessage/delta:other item"}));
  EXPECT_EQ(running.of_workspace("ws-2").size(), 1u);

  // Its completion or error ends it; so does its forwarder's end.
  running.note("t1", message("turn/completed", {{"threadId", "opencode:ses_1"}}));
  EXPECT_TRUE(running.of_workspace("ws-1").empty());
  // Here the session id is given at the start, so it can be read before a single notification has
  // arrived.
  running.begin("ws-1", "t3", "claude", "next", "s-claude");
  EXPECT_EQ(running.of_workspace("ws-1").at(0).session_id, "s-claude");
  running.note("t3", message("turn/error", {{"threadId", "claude:s-claude"}, {"error", "Session stopped."}}));
  EXPECT_TRUE(running.of_workspace("ws-1").empty());
  running.end("t2");
  EXPECT_TRUE(running.of_workspace("ws-2").empty());
}

// A turn of many items keeps its start and the latest of the rest.
TEST(RunningTurns, ALongTurnKeepsItsStartAndItsLatestItems) {
  RunningTurns running;
  running.begin("ws", "t", "gemini", "long");
  running.note("t", message("thread/started", {{"threadId", "gemini:s"}, {"sessionId", "s"}}));
  running.note("t", message("turn/started", {{"threadId", "gemini:s"}, {"turnId", "t"}}));
  // Distinct item ids keep the deltas from being joined, so with the two start messages the turn
  // is offered kMessagesPerTurn + 12 messages and twelve have to go. The last index is
  // kMessagesPerTurn + 9, which is the item expected at the back.
  for (std::size_t i = 0; i < RunningTurns::kMessagesPerTurn + 10; ++i)
    running.note("t", delta("item-" + std::to_string(i), "x", "gemini:s"));
  auto messages = running.of_workspace("ws").at(0).messages;
  ASSERT_EQ(messages.size(), RunningTurns::kMessagesPerTurn);
  EXPECT_EQ(messages[0]["method"], "thread/started");
  EXPECT_EQ(messages[1]["method"], "turn/started");
  EXPECT_EQ(messages.back()["params"]["itemId"], "item-" + std::to_string(RunningTurns::kMessagesPerTurn + 9));
}

}  // namespace
}  // namespace tolvex::engine
