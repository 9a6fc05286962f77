/*
 * Notes app server messages and asks which requests of a workspace still wait for an answer.
 * Messages go in through note(), which also takes the notification that a request is resolved.
 * waiting() hands out what is left, filtered by a predicate that says whether the session still
 * holds an id. Every case works on a new PendingRequests, so nothing carries over between them.
 */
#include "engine/pending_requests.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/json_text.h"

namespace tolvex::engine {
namespace {

using nlohmann::json;

event_sink::AppServerEvent event(const std::string& workspace, json message) {
  return {workspace, std::move(message), std::nullopt};
}

// The id is passed as JSON because both strings and numbers occur as ids.
json request(json id, const std::string& method = "item/fileChange/requestApproval") {
  return json{{"id", std::move(id)}, {"method", method}, {"params", {{"threadId", "claude:s1"}, {"itemId", "toolu_1"}}}};
}

// Reads with at(), so a message without an id throws instead of passing unnoticed.
std::vector<json> ids_of(const std::vector<json>& messages) {
  std::vector<json> out;
  for (const auto& m : messages) out.push_back(m.at("id"));
  return out;
}

TEST(PendingRequests, KeepsOnlyRequestsThatWaitForAnAnswer) {
  struct Case {
    json message;
    bool kept;
  };
  for (const auto& c : std::vector<Case>{
           {request("toolu_1"), true},
           {request(7, "item/commandExecution/requestApproval"), true},
           {request("q1", "item/tool/requestUserInput"), true},
           {request("a1", "approval/request"), true},
           {json{{"method", "item/fileChange/requestApproval"}}, false},  // no id: a notification
           {request(" ", "item/fileChange/requestApproval"), false},      // a blank id names nothing
           {request("d1", "item/agentMessage/delta"), false},
           {json::array(), false},
       }) {
    // Built anew for each row, so the count is 0 or 1 for this message alone.
    PendingRequests pending;
    pending.note(event("ws", c.message));
    EXPECT_EQ(pending.waiting("ws", [](const json&) { return true; }).size(), c.kept ? 1u : 0u) << testing::json_text(c.message);
  }
}

TEST(PendingRequests, ServesWhatTheSessionStillHoldsPerWorkspaceInOrder) {
  PendingRequests pending;
  pending.note(event("ws", request("toolu_1")));
  pending.note(event("other", request("toolu_9")));
  pending.note(event("ws", request(2, "item/tool/requestUserInput")));
  // Sent again under the same id: one request, at its new place.
  pending.note(event("ws", request("toolu_1")));
  auto all = [](const json&) { return true; };
  // "toolu_1" was noted first and then again after 2, so it now stands last, and once.
  EXPECT_EQ(ids_of(pending.waiting("ws", all)), (std::vector<json>{2, "toolu_1"}));
  EXPECT_EQ(ids_of(pending.waiting("other", all)), (std::vector<json>{"toolu_9"}));

  // Answered in the session: gone, and not served again once it is open once more.
  EXPECT_EQ(ids_of(pending.waiting("ws", [](const json& id) { return id != json(2); })), (std::vector<json>{"toolu_1"}));
  // The predicate accepts everything again, yet 2 stays away: the call above removed it for good.
  // So waiting() changes what is stored, and a predicate that wrongly says no loses the request.
  EXPECT_EQ(ids_of(pending.waiting("ws", all)), (std::vector<json>{"toolu_1"}));

  // Resolved by a notification: gone too.
  pending.note(event("ws", json{{"method", "serverRequest/resolved"}, {"params", {{"requestId", "toolu_1"}}}}));
  EXPECT_TRUE(pending.waiting("ws", all).empty());
}

TEST(PendingRequests, KeepsABoundedNumberPerWorkspace) {
  PendingRequests pending;
  // Ids run from 0 to kPerWorkspace + 4, five more than fit. The oldest five, 0 to 4, are dropped,
  // so the front is 5.
  for (std::size_t n = 0; n < PendingRequests::kPerWorkspace + 5; ++n) pending.note(event("ws", request(n)));
  auto waiting = pending.waiting("ws", [](const json&) { return true; });
  ASSERT_EQ(waiting.size(), PendingRequests::kPerWorkspace);
  EXPECT_EQ(waiting.front().at("id"), 5);
}

}  // namespace
}  // namespace tolvex::engine
