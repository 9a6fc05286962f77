#pragma once
// Recording from the PulseAudio server's default source (PipeWire serves the
// same protocol). Samples arrive as interleaved 32-bit floats at the source's
// own rate and channel count: the server converts whatever the device has.
//
//   auto pulse = TRY(PulseConnection::open());
//   auto source = TRY(pulse->default_source());          // none: no microphone
//   auto stream = TRY(pulse->record(*source, on_data, on_error));
//   TRY(stream->start());   ... the stream's destructor stops the delivery.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/deadline.h"
#include "core/result.h"

namespace tolvex::platform {

inline constexpr core::NamedTimeout kPulseConnectTimeout{"pulse connect", std::chrono::seconds(10)};

struct PulseSource {
  std::string name;
  std::uint32_t rate = 0;
  std::uint8_t channels = 0;
};

class PulseRecordStream {
 public:
  virtual ~PulseRecordStream() = default;
  virtual Status start() = 0;
};

class PulseConnection : public std::enable_shared_from_this<PulseConnection> {
 public:
  using OnData = std::function<void(std::span<const float> interleaved)>;
  // A failed or ended stream; runs on the connection's thread.
  using OnError = std::function<void(const std::string& text)>;

  // Connects within kPulseConnectTimeout.
  static Result<std::shared_ptr<PulseConnection>> open();
  virtual ~PulseConnection() = default;

  // The server's default source, or none when it names none.
  virtual Result<std::optional<PulseSource>> default_source() = 0;
  // A record stream from the source, not yet started. Callbacks run on the
  // connection's thread; none runs once the stream is destroyed.
  virtual Result<std::unique_ptr<PulseRecordStream>> record(const PulseSource& source, OnData on_data,
                                                            OnError on_error) = 0;
};

}  // namespace tolvex::platform
