/*
 * Keeps a table of turns by turn id, with one mutex guarding it all. A turn must be entered with
 * begin before note has any effect, since messages for unknown ids are ignored. Each message
 * either extends the last one kept, is appended, or, if it ends the turn, removes the entry.
 * Readers get copies, which later messages do not change.
 */
#include "engine/running_turns.h"

#include <iterator>

#include "types/json_codec.h"

namespace tolvex::engine {

using nlohmann::json;

namespace {

// Missing keys, non-strings and non-objects all read as an empty string, so callers need no type
// checks of their own.
std::string text_at(const json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A delta that goes on the one before it: same kind, same item.
bool joins(const json& last, const json& next) {
  auto method = text_at(next, "method");
  if (!method.ends_with("Delta") && !method.ends_with("/delta")) return false;
  if (text_at(last, "method") != method) return false;
  const json& a = last["params"];
  const json& b = next["params"];
  if (!a.is_object() || !b.is_object() || !a.contains("delta") || !b.contains("delta")) return false;
  if (!a["delta"].is_string() || !b["delta"].is_string()) return false;
  return text_at(a, "itemId") == text_at(b, "itemId") && text_at(a, "threadId") == text_at(b, "threadId");
}

bool ends_turn(const std::string& method) { return method == "turn/completed" || method == "turn/error"; }

}  // namespace

void RunningTurns::begin(const std::string& workspace_id, const std::string& turn_id, std::string engine,
                         std::string prompt, std::optional<std::string> session_id) {
  std::lock_guard lock(mutex_);
  // Beginning an id again replaces its whole turn, including the messages kept so far.
  auto& entry = by_turn_[turn_id];
  entry.workspace_id = workspace_id;
  entry.turn = RunningTurn{.engine = std::move(engine),
                           .turn_id = turn_id,
                           .session_id = std::move(session_id),
                           .prompt = std::move(prompt)};
}

void RunningTurns::note(const std::string& turn_id, const json& message) {
  auto method = text_at(message, "method");
  std::lock_guard lock(mutex_);
  auto it = by_turn_.find(turn_id);
  if (it == by_turn_.end()) return;
  if (ends_turn(method)) {
    by_turn_.erase(it);
    return;
  }
  // A beat says only that the turn is alive, which its being here says.
  if (method == "processing/heartbeat") return;
  auto& turn = it->second.turn;
  const json& params = message.contains("params") ? message["params"] : json();
  if (auto thread = text_at(params, "threadId"); !thread.empty()) turn.thread_id = thread;
  // The placeholder "pending" is not stored, so an id learned earlier survives it.
  if (method == "thread/started")
    if (auto session = text_at(params, "sessionId"); !session.empty() && session != "pending") turn.session_id = session;
  auto& kept = turn.messages;
  if (!kept.empty() && joins(kept.back(), message)) {
    // Deltas "Hel" and "lo" become one message holding "Hello". Only the last message is tried, so
    // order is kept, and a join adds nothing to the count.
    auto& delta = kept.back()["params"]["delta"].get_ref<std::string&>();
    delta += message["params"]["delta"].get_ref<const std::string&>();
    return;
  }
  kept.push_back(message);
  // The 2049th message pushes out the one at index 2; the first two always stay.
  if (kept.size() > kMessagesPerTurn) kept.erase(std::next(kept.begin(), 2));
}

void RunningTurns::end(const std::string& turn_id) {
  std::lock_guard lock(mutex_);
  by_turn_.erase(turn_id);
}

std::vector<RunningTurn> RunningTurns::of_workspace(const std::string& workspace_id) const {
  // Turns come out in turn id order, that of the map, not by start time.
  std::vector<RunningTurn> out;
  std::lock_guard lock(mutex_);
  for (const auto& [id, entry] : by_turn_)
    if (entry.workspace_id == workspace_id) out.push_back(entry.turn);
  return out;
}

}  // namespace tolvex::engine

namespace tolvex::types {

const RecordSchema& RecordTraits<engine::RunningTurn>::schema() {
  using R = engine::RunningTurn;
  // Built on the first call and reused after. Only engine and turnId are marked required.
  static const RecordSchema schema = make_record_schema<R>(
      "RunningTurn", {field<&R::engine>("engine", Presence::Required), field<&R::turn_id>("turnId", Presence::Required),
                      field<&R::thread_id>("threadId"), field<&R::session_id>("sessionId"),
                      field<&R::prompt>("prompt"), field<&R::messages>("messages")});
  return schema;
}

}  // namespace tolvex::types
