/*
 * Adapts the platform's PulseAudio classes to the audio interfaces of the capture. PulseInput
 * connects and looks up the default source, PulseDevice keeps both and builds streams from them,
 * and PulseStream owns the recording and forwards its start.
 */
#include "dictation/pulse_input.h"

#include <cstddef>

#include "platform/pulse_audio_input.h"

namespace tolvex::dictation {

namespace {

class PulseStream final : public AudioStream {
 public:
  explicit PulseStream(std::unique_ptr<platform::PulseRecordStream> stream) : stream_(std::move(stream)) {}
  Status start() override { return stream_->start(); }

 private:
  std::unique_ptr<platform::PulseRecordStream> stream_;
};

class PulseDevice final : public AudioDevice {
 public:
  PulseDevice(std::shared_ptr<platform::PulseConnection> connection, platform::PulseSource source)
      : connection_(std::move(connection)), source_(std::move(source)) {}

  Result<InputConfig> default_config() override {
    return InputConfig{.channels = source_.channels, .sample_rate = source_.rate, .format = SampleFormat::F32};
  }

  Result<std::unique_ptr<AudioStream>> build_stream(const InputConfig&, AudioDataCallback on_data,
                                                    AudioErrorCallback on_error) override {
    // The requested config is not consulted: recording uses source_, the same source
    // default_config describes.
    auto stream = TRY(connection_->record(
        source_,
        [on_data = std::move(on_data)](std::span<const float> samples) {
          // A view of the same memory, not a copy: 480 floats arrive as 1920 bytes. The callback
          // has to read them as F32, as default_config announces.
          on_data(std::as_bytes(samples));
        },
        std::move(on_error)));
    return std::unique_ptr<AudioStream>(std::make_unique<PulseStream>(std::move(stream)));
  }

 private:
  std::shared_ptr<platform::PulseConnection> connection_;
  platform::PulseSource source_;
};

class PulseInput final : public AudioInput {
 public:
  Result<std::unique_ptr<AudioDevice>> default_device() override {
    // No server counts as no microphone.
    auto connection = platform::PulseConnection::open();
    if (!connection) return std::unique_ptr<AudioDevice>();
    auto source = TRY((*connection)->default_source());
    // A null device is a successful answer meaning no microphone, whereas a failed lookup of the
    // source travels on as an error.
    if (!source) return std::unique_ptr<AudioDevice>();
    return std::unique_ptr<AudioDevice>(std::make_unique<PulseDevice>(std::move(*connection), std::move(*source)));
  }
};

}  // namespace

std::shared_ptr<AudioInput> pulse_audio_input() { return std::make_shared<PulseInput>(); }

}  // namespace tolvex::dictation
