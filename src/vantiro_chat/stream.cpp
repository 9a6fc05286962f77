/*
 * Runs one chat answer from request to last event and keeps the record through which it can be
 * cancelled by id. run_stream registers with begin, then perform's callbacks pass the bytes
 * through SseSplitter and map_line to emit, and a guard calls end on the way out. cancel leaves a
 * mark in the shared CancelSet, which those callbacks pick up through take_cancel. The local flag
 * ended records that the last event went out; while it is false, the result of perform decides
 * what that event is.
 */
#include "vantiro_chat/stream.h"

#include <fmt/format.h>

#include "core/unicode.h"
#include "vantiro_chat/http.h"
#include "vantiro_chat/sse.h"

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::vantiro_chat::ChatStreamEvent>::schema() {
  using R = tolvex::vantiro_chat::ChatStreamEvent;
  static const RecordSchema schema = make_record_schema<R>(
      "ChatStreamEvent", {field<&R::id>("id"), field<&R::kind>("kind"),
                          field<&R::text>("text", Presence::Default, Emit::SkipNone)});
  return schema;
}

namespace tolvex::vantiro_chat {

namespace {

// Kept cancels and ended streams are remembered for a while only, so the set
// does not grow.
void forget_old(CancelSet& s, std::chrono::steady_clock::time_point now) {
  auto kept = kEarlyCancelKept.get();
  auto old = [&](const auto& entry) { return now - entry.second >= kept; };
  std::erase_if(s.early, old);
  std::erase_if(s.ended, old);
}

}  // namespace

// Old entries go first, so an expired record can't decide the case. With the default of ten
// minutes, a cancel five minutes after the stream's end is dropped, while one after eleven minutes
// is kept as an early one.
void VantiroChatState::cancel(const std::string& id) {
  auto now = std::chrono::steady_clock::now();
  set_.with([&](CancelSet& s) {
    forget_old(s, now);
    if (s.running.contains(id))
      s.cancelled.insert(id);
    else if (!s.ended.contains(id))  // a stream that ended needs no cancel, nor does its next namesake
      s.early[id] = now;
  });
}

bool VantiroChatState::begin(const std::string& id) {
  auto now = std::chrono::steady_clock::now();
  return set_.with([&](CancelSet& s) {
    forget_old(s, now);
    // An id may be used again: the record of its earlier run must go, or a cancel could be taken
    // as late.
    s.ended.erase(id);
    if (s.early.erase(id) > 0) {
      s.ended[id] = now;  // stopped before it began: a second cancel is late too
      return false;
    }
    s.running.insert(id);
    s.cancelled.erase(id);
    return true;
  });
}

// Erasing makes the answer true once per cancel, so the caller has to remember that it was told.
bool VantiroChatState::take_cancel(const std::string& id) {
  return set_.with([&](CancelSet& s) { return s.cancelled.erase(id) > 0; });
}

void VantiroChatState::end(const std::string& id) {
  auto now = std::chrono::steady_clock::now();
  set_.with([&](CancelSet& s) {
    s.running.erase(id);
    s.cancelled.erase(id);
    s.ended[id] = now;
  });
}

namespace {

constexpr std::size_t kErrorBodyScalars = 300;

}  // namespace

void run_stream(const ChatStreamParams& params, VantiroChatState& state, const EmitChatEvent& emit,
                const std::function<bool()>& stopping) {
  const std::string& id = params.request_id;
  auto send = [&](const ChatEvent& e) { emit(ChatStreamEvent{id, e.kind, e.text}); };
  if (!state.begin(id)) {
    send({"done", std::nullopt});
    return;
  }
  // Built only after begin succeeded; a refused stream was already recorded as ended there. It
  // covers every return below, so no id stays in the running set.
  struct EndGuard {
    VantiroChatState& state;
    const std::string& id;
    ~EndGuard() { state.end(id); }
  } guard{state, id};

  Protocol protocol = protocol_of(params.api);
  ChatRequest request = build_chat_request(params);
  auto auth = bearer(params.token);
  if (!auth) {
    send({"error", "网络错误：" + std::string(auth.error())});
    return;
  }
  // build_chat_request put the unchecked token in this second header; the value from bearer
  // replaces it.
  request.headers[1] = *auth;

  bool ended = false;      // the one last event went out
  bool completed = false;  // the service said the answer is whole
  std::string error_body;  // of a failed status, capped
  SseSplitter lines;
  // Sends the last event itself. Callers test ended first, or a cancel arriving after the
  // service's own end would send a second "done".
  auto cancelled = [&] {
    if (!state.take_cancel(id)) return false;
    send({"done", std::nullopt});
    ended = true;
    return true;
  };

  HttpCall call{.method = "POST", .url = request.url, .headers = std::move(request.headers), .body = std::move(request.body)};
  call.low_speed_time = kChatStreamSilence.get();
  call.keep_going = [&] {
    if (ended) return false;
    // stopping may be an empty function, its default, and calling that would throw.
    if (stopping && stopping()) return false;
    return !cancelled();
  };
  call.on_body = [&](long status, std::string_view bytes) {
    if (status < 200 || status > 299) {
      // Only the first 300 characters are shown; a few more bytes cover a cut sequence.
      std::size_t room = kErrorBodyScalars * 4 + 4 - std::min(error_body.size(), kErrorBodyScalars * 4 + 4);
      error_body.append(bytes.substr(0, room));
      return error_body.size() < kErrorBodyScalars * 4 + 4;
    }
    if (ended || cancelled()) return false;
    lines.feed(bytes, [&](std::string_view line) {
      LineOutcome out = map_line(protocol, line);
      for (const auto& e : out.events) send(e);
      completed = completed || out.completed;
      ended = out.ended;
      return !ended;
    });
    // Tested again because a cancel may have come while the lines were being sent.
    if (ended || cancelled()) return false;
    return true;
  };
  HttpReply reply = perform(call);
  if (ended) return;
  // Has to precede the stopped test: a full error body also stops the transfer and would otherwise
  // be reported as "done".
  if (reply.status != 0 && (reply.status < 200 || reply.status > 299)) {
    std::string text = unicode::to_valid_utf8(error_body);
    send({"error", fmt::format("请求失败 ({})：{}", reply.status,
                               unicode::truncate_scalars(text, kErrorBodyScalars))});
    return;
  }
  if (reply.stopped) {
    // The program is closing.
    send({"done", std::nullopt});
    return;
  }
  if (reply.failure) {
    send({"error", "网络错误：" + *reply.failure});
    return;
  }
  // A connection can close cleanly in the middle of an answer, so a whole answer needs the
  // service's word. A finish reason without a later "[DONE]" is enough and leads to the "done"
  // below.
  if (!completed) {
    send({"error", "网络错误：stream ended before completion"});
    return;
  }
  send({"done", std::nullopt});
}

}  // namespace tolvex::vantiro_chat
