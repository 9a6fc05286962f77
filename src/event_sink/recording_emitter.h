#pragma once
// A FrontendEmitter that keeps every event it is given (tests, benchmarks, and
// the headless runs of the program).

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "event_sink/event_sink.h"

namespace tolvex::event_sink {

struct EmittedEvent {
  std::string name;
  std::string payload_json;
  nlohmann::json payload() const;  // parsed (null when it does not parse)
};

class RecordingEmitter final : public FrontendEmitter {
 public:
  Status emit(std::string_view event, std::string_view payload_json) override;
  std::vector<EmittedEvent> events() const;
  std::vector<EmittedEvent> take();
  std::size_t count() const;
  // Events with this name only.
  std::vector<EmittedEvent> named(std::string_view name) const;
  // Makes every later emit fail with this text (nullopt: succeed again).
  void fail_with(std::optional<std::string> error);

 private:
  mutable std::mutex mutex_;
  std::vector<EmittedEvent> events_;
  std::optional<std::string> failure_;
};

}  // namespace tolvex::event_sink
