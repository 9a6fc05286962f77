#include "terminal/session.h"

#include <unistd.h>

#include <cerrno>
#include <thread>

#include "core/log.h"
#include "event_sink/event_sink.h"

namespace tolvex::terminal {

std::string terminal_key(std::string_view workspace_id, std::string_view terminal_id) {
  std::string key;
  key.reserve(workspace_id.size() + 1 + terminal_id.size());
  key.append(workspace_id).append(":").append(terminal_id);
  return key;
}

void kill_terminal_session(TerminalSession& session) {
  session.lifecycle->events_enabled = false;
  session.lifecycle->alive = false;
  std::lock_guard lock(session.child_mutex);
  if (session.child) (void)process::hang_up_session(*session.child, kKillGrace.get());
}

namespace {

// Length of the UTF-8 sequence a lead byte starts, 0 for a byte no sequence starts with.
int utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `bytes` (of the given full length, maybe cut short) can still
// become a valid character: overlong forms and surrogates are refused as
// early as their second byte shows them.
bool utf8_prefix_valid(std::string_view bytes, int length) {
  auto lead = static_cast<unsigned char>(bytes[0]);
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    unsigned char lo = 0x80, hi = 0xBF;
    if (i == 1) {
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    }
    if (c < lo || c > hi) return false;
  }
  (void)length;
  return true;
}

}  // namespace

std::vector<std::string> Utf8Chunker::push(std::string_view bytes) {
  pending_.append(bytes);
  std::vector<std::string> out;
  std::string current;
  std::size_t at = 0;
  const std::size_t size = pending_.size();
  while (at < size) {
    auto lead = static_cast<unsigned char>(pending_[at]);
    int length = utf8_sequence_length(lead);
    if (length == 0) {
      // Dropped; what came before it is its own piece.
      if (!current.empty()) out.push_back(std::move(current)), current.clear();
      ++at;
      continue;
    }
    std::size_t available = std::min<std::size_t>(length, size - at);
    std::string_view seq(pending_.data() + at, available);
    if (!utf8_prefix_valid(seq, length)) {
      if (!current.empty()) out.push_back(std::move(current)), current.clear();
      ++at;
      continue;
    }
    if (available < static_cast<std::size_t>(length)) break;  // the rest comes with the next read
    // Runs of ASCII are copied at once.
    if (length == 1) {
      std::size_t end = at + 1;
      while (end < size && static_cast<unsigned char>(pending_[end]) < 0x80) ++end;
      current.append(pending_, at, end - at);
      at = end;
      continue;
    }
    current.append(seq);
    at += static_cast<std::size_t>(length);
  }
  if (!current.empty()) out.push_back(std::move(current));
  pending_.erase(0, at);
  return out;
}

namespace {

void run_reader(ReaderSpec spec) {
  Utf8Chunker chunker;
  char buffer[kReadChunk];
  for (;;) {
    ssize_t n = ::read(spec.fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Linux fails the read with EIO once the slave side is gone, instead of a read of zero.
    if (n <= 0) break;
    for (auto& text : chunker.push(std::string_view(buffer, static_cast<std::size_t>(n)))) {
      if (!spec.lifecycle->events_enabled || !spec.sink) continue;
      spec.sink->emit_terminal_output(event_sink::TerminalOutput{.workspace_id = spec.workspace_id,
                                                                 .terminal_id = spec.terminal_id,
                                                                 .data = std::move(text),
                                                                 .seq = std::nullopt,
                                                                 .session_id = spec.session_id});
    }
  }
  spec.lifecycle->alive = false;
  if (!spec.exit) return;
  if (spec.lifecycle->events_enabled && spec.exit->emitter) {
    event_sink::TerminalExit exit{.workspace_id = spec.workspace_id,
                                  .terminal_id = spec.terminal_id,
                                  .session_id = spec.session_id,
                                  .reason = "eof",
                                  .exit_code = std::nullopt};
    (void)event_sink::emit_record(*spec.exit->emitter, event_sink::kTerminalExitEventName, exit);
  }
  if (spec.exit->remove_entry) spec.exit->remove_entry();
}

}  // namespace

Status spawn_terminal_reader(ReaderSpec spec) {
  try {
    std::thread([spec = std::move(spec)]() mutable {
      try {
        run_reader(std::move(spec));
      } catch (const std::exception& e) {
        log::warn("[terminal] reader ended: {}", e.what());
      }
    }).detach();
  } catch (const std::system_error& e) {
    return Err(e.what());
  }
  return {};
}

}  // namespace tolvex::terminal
