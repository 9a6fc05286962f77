#pragma once
// One streamed chat answer, on a thread of the chat's own, its pieces pushed
// to the page as "vantiro-chat-stream" events.
//
//   auto state = std::make_shared<VantiroChatState>();
//   run_stream(params, *state, [&](const ChatStreamEvent& e) { ... });  // blocks until the stream ends

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/deadline.h"
#include "core/sync.h"
#include "core/turn_threads.h"
#include "vantiro_chat/request.h"
#include "vantiro_chat/text_files.h"

namespace tolvex::vantiro_chat {

// A stream that has moved no byte this long ends with a network error.
inline constexpr core::NamedTimeout kChatStreamSilence{"vantiro_chat.stream_silence", std::chrono::seconds(300)};
// How long a cancel for a stream that has not started yet is kept, and how
// long an ended stream is remembered so that a late cancel for it is dropped.
inline constexpr core::NamedTimeout kEarlyCancelKept{"vantiro_chat.early_cancel_kept", std::chrono::minutes(10)};

struct ChatStreamEvent {
  std::string id;
  std::string kind;
  std::optional<std::string> text;
};

// Streams that run and cancels that wait for their stream.
struct CancelSet {
  std::set<std::string> running;
  std::set<std::string> cancelled;  // of running streams
  std::map<std::string, std::chrono::steady_clock::time_point> early;  // cancels before their stream
  std::map<std::string, std::chrono::steady_clock::time_point> ended;  // streams a cancel came too late for
};

class VantiroChatState {
 public:
  // A running stream's cancel takes effect at its next check; one for an id
  // not yet started is kept (for kEarlyCancelKept) and stops that stream when
  // it starts; one for a stream that ended is dropped.
  void cancel(const std::string& id);
  // Registers a starting stream; false when a cancel was waiting for it.
  bool begin(const std::string& id);
  // Takes a cancel of a running stream.
  bool take_cancel(const std::string& id);
  void end(const std::string& id);

  const std::shared_ptr<core::TurnThreads>& threads() const { return threads_; }
  TextFileGrants& grants() { return grants_; }

 private:
  core::Synchronized<CancelSet> set_;
  std::shared_ptr<core::TurnThreads> threads_ = std::make_shared<core::TurnThreads>();
  TextFileGrants grants_;
};

using EmitChatEvent = std::function<void(const ChatStreamEvent&)>;

// Runs one stream to its end: every stream ends with exactly one "done" or
// "error" event. `stopping` ends it early (program exit).
void run_stream(const ChatStreamParams& params, VantiroChatState& state, const EmitChatEvent& emit,
                const std::function<bool()>& stopping = {});

}  // namespace tolvex::vantiro_chat

TOLVEX_DECLARE_RECORD(tolvex::vantiro_chat::ChatStreamEvent);
