#pragma once
// The answer stream: its bytes cut into lines, and each data line's payload
// turned into chat events.
//
//   SseSplitter lines;
//   lines.feed(chunk, [&](std::string_view line) { map_line(protocol, line, out); });

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantiro_chat/request.h"

namespace tolvex::vantiro_chat {

// Keeps only the unfinished tail of the current line.
class SseSplitter {
 public:
  // Calls on_line with every complete line (its line feed included) in
  // order; stops early and returns false when on_line returns false.
  bool feed(std::string_view chunk, const std::function<bool(std::string_view line)>& on_line);

 private:
  std::string tail_;
};

struct ChatEvent {
  std::string kind;  // "delta", "reasoning", "done", "error"
  std::optional<std::string> text;
};

struct LineOutcome {
  std::vector<ChatEvent> events;
  bool ended = false;     // the last event ends the stream ("done" or "error")
  bool completed = false; // the service said the answer is complete
};

// One line of the stream.
LineOutcome map_line(Protocol protocol, std::string_view line);

}  // namespace tolvex::vantiro_chat
