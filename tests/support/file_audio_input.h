#pragma once
// A microphone fed from memory for tests: any declared format, rate and
// channel count, blocks delivered on a thread of its own, and the failures a
// real device can have.
//
//   auto input = std::make_shared<FileAudioInput>(FileAudioInput::Script{
//       .config = {.channels = 2, .sample_rate = 48000, .format = dictation::SampleFormat::I16},
//       .bytes = interleaved_i16});
//   ... dictation_start ...; input->wait_delivered(core::Deadline::after(...));

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/deadline.h"
#include "dictation/capture.h"

namespace tolvex::testing {

class FileAudioInput final : public dictation::AudioInput {
 public:
  enum class Fault { None, NoDevice, Config, Build, Start };
  struct Script {
    dictation::InputConfig config;
    std::string bytes;              // interleaved samples in config.format
    std::size_t block_frames = 480;  // frames per delivered block
    Fault fault = Fault::None;
    // A stream error ("device unplugged") after this many blocks.
    std::optional<std::size_t> error_after_blocks;
  };

  explicit FileAudioInput(Script script);

  Result<std::unique_ptr<dictation::AudioDevice>> default_device() override;

  // Waits until a stream delivered all its bytes (or its error).
  [[nodiscard]] bool wait_delivered(core::Deadline deadline);
  std::size_t streams_built() const { return streams_built_.load(); }
  // Streams built and not yet dropped: a capture that holds the device.
  std::size_t streams_open() const { return shared_->open.load(); }
  void set_script(Script script);

  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    bool delivered = false;
    std::atomic<std::size_t> open{0};
  };

 private:
  std::mutex script_mutex_;
  Script script_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::atomic<std::size_t> streams_built_{0};
};

// Interleaved samples of a sine tone in the format given.
std::string tone_bytes(dictation::SampleFormat format, std::uint16_t channels, std::uint32_t rate, double seconds,
                       double amplitude = 0.5, double hz = 440.0);

}  // namespace tolvex::testing
