#pragma once
// Recording one utterance from the default microphone: the audio system's
// interface (AudioInput), the per-block conversion to mono floats with the
// input level, and the capture thread that runs a stream until stopped.
//
//   auto [done_tx, done_rx] = core::OneShot<bool>::make();
//   core::spawn_detached("dictation capture", [args = std::move(args)]() mutable { run_capture(std::move(args)); });

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "core/deadline.h"
#include "core/result.h"
#include "dictation/dictation.h"

namespace tolvex::dictation {

inline constexpr core::NamedTimeout kLevelPeriod{"dictation level period", std::chrono::milliseconds(33)};
inline constexpr std::uint32_t kMaxUtteranceSeconds = 120;

enum class SampleFormat { F32, I16, U16, I32 };
std::string_view sample_format_name(SampleFormat format);

struct InputConfig {
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::F32;
};

// Interleaved samples in the stream's format; `bytes` holds whole samples.
using AudioDataCallback = std::function<void(std::span<const std::byte> bytes)>;
// A stream error, a lost device included; may come from any thread, any
// number of times.
using AudioErrorCallback = std::function<void(const std::string& text)>;

// A built input stream; dropping it stops the delivery (no callback runs
// after the destructor returns).
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  virtual Status start() = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual Result<InputConfig> default_config() = 0;
  virtual Result<std::unique_ptr<AudioStream>> build_stream(const InputConfig& config, AudioDataCallback on_data,
                                                            AudioErrorCallback on_error) = 0;
};

// The audio system: its default input device, or null when there is none.
class AudioInput {
 public:
  virtual ~AudioInput() = default;
  virtual Result<std::unique_ptr<AudioDevice>> default_device() = 0;
};

// Turns the device's blocks into mono floats appended to the utterance (up
// to its cap) and keeps the input level. Runs on the audio thread: after
// construction it allocates only when a block is larger than any before.
class BlockConverter {
 public:
  BlockConverter(InputConfig config, std::shared_ptr<SampleBuffer> samples, std::shared_ptr<std::atomic<float>> level);
  void on_block(std::span<const std::byte> bytes);

 private:
  InputConfig config_;
  std::size_t channels_;
  std::size_t cap_;
  std::shared_ptr<SampleBuffer> samples_;
  std::shared_ptr<std::atomic<float>> level_;
  std::vector<float> scratch_;
};

struct CaptureArgs {
  std::shared_ptr<AudioInput> input;
  std::shared_ptr<SampleBuffer> samples;
  std::shared_ptr<core::Channel<bool>> stop;
  core::OneShot<bool>::Sender capture_done;
  core::OneShot<std::uint32_t>::Sender startup;  // the device rate, or the start-up error
  // A "level" event with the current level.
  std::function<void(float level)> emit_level;
  // What a stream error does beyond stopping this capture.
  std::function<void(const std::string& text)> on_stream_error;
};

// The capture thread's body: start-up, then the stream until a stop message.
void run_capture(CaptureArgs args);

}  // namespace tolvex::dictation
