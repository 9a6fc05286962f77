#include "event_sink/recording_emitter.h"

namespace tolvex::event_sink {

nlohmann::json EmittedEvent::payload() const { return types::parse_json_text(payload_json).value_or(nullptr); }

Status RecordingEmitter::emit(std::string_view event, std::string_view payload_json) {
  std::lock_guard lock(mutex_);
  if (failure_) return Err(*failure_);
  events_.push_back({std::string(event), std::string(payload_json)});
  return {};
}

std::vector<EmittedEvent> RecordingEmitter::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<EmittedEvent> RecordingEmitter::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(events_, {});
}

std::size_t RecordingEmitter::count() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

std::vector<EmittedEvent> RecordingEmitter::named(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<EmittedEvent> out;
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e);
  return out;
}

void RecordingEmitter::fail_with(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

}  // namespace tolvex::event_sink
