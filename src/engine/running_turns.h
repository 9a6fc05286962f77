#pragma once
// The Claude, Gemini and OpenCode turns still running, each with the
// notifications it has sent so far: a page opened (or reloaded) while one
// runs is served them again, so the turn shows running, with its Stop, and
// with its whole reply so far, as a resumed Codex thread shows its own.
//
//   RunningTurns running;
//   running.begin(workspace_id, turn_id, "opencode", prompt);
//   running.note(turn_id, message);              // every notification of the turn
//   running.end(turn_id);                        // its forwarder is done
//   auto turns = running.of_workspace(workspace_id);
//
// A turn leaves the table with its completion or error, or when its
// forwarder stops listening; text and output deltas are joined as they come,
// so a long reply is kept as one message per item.

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "types/json_codec.h"

namespace tolvex::engine {

// One running turn as a page reads it: the conversation it belongs to (its
// latest thread id and the agent's session id once named), the message that
// started it, and its notifications in the order they were sent.
struct RunningTurn {
  std::string engine;
  std::string turn_id;
  std::string thread_id;
  std::optional<std::string> session_id;
  std::string prompt;
  std::vector<nlohmann::json> messages;
};

class RunningTurns {
 public:
  void begin(const std::string& workspace_id, const std::string& turn_id, std::string engine, std::string prompt,
             std::optional<std::string> session_id = std::nullopt);
  void note(const std::string& turn_id, const nlohmann::json& message);
  void end(const std::string& turn_id);
  std::vector<RunningTurn> of_workspace(const std::string& workspace_id) const;

  // What one turn keeps at most: past it the oldest notifications after the
  // turn's start go first (deltas are joined, so this is items, not words).
  static constexpr std::size_t kMessagesPerTurn = 2048;

 private:
  struct Entry {
    std::string workspace_id;
    RunningTurn turn;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry> by_turn_;
};

}  // namespace tolvex::engine

TOLVEX_DECLARE_RECORD(tolvex::engine::RunningTurn);
