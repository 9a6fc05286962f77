/*
 * Plays a scripted byte buffer as if it came from a microphone. default_device gives out a
 * FileDevice with its own copy of the script, the device builds a FileStream, and the stream's
 * thread feeds blocks to the data callback. The Shared state links them back to the input: streams
 * count themselves in `open` and set `delivered` when they finish, which wait_delivered waits for.
 * The script's fault picks the step that fails.
 */
#include "support/file_audio_input.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

namespace tolvex::testing {

namespace {

using dictation::AudioDataCallback;
using dictation::AudioErrorCallback;
using dictation::InputConfig;
using dictation::SampleFormat;

std::size_t bytes_per_sample(SampleFormat format) {
  return format == SampleFormat::I16 || format == SampleFormat::U16 ? 2 : 4;
}

// Counts as open from construction, not from start(), so a stream whose start failed is still
// counted until it is dropped.
class FileStream final : public dictation::AudioStream {
 public:
  FileStream(FileAudioInput::Script script, std::shared_ptr<FileAudioInput::Shared> shared, AudioDataCallback on_data,
             AudioErrorCallback on_error)
      : script_(std::move(script)), shared_(std::move(shared)), on_data_(std::move(on_data)), on_error_(std::move(on_error)) {
    ++shared_->open;
  }

  ~FileStream() override {
    // The thread uses the members, so it must end before they do. stop_ is tested between blocks,
    // so the join waits for a callback in progress; the stream must therefore not be destroyed
    // from its own callbacks.
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    --shared_->open;
  }

  Status start() override {
    if (script_.fault == FileAudioInput::Fault::Start) return std::unexpected(std::string("device busy"));
    thread_ = std::thread([this] { deliver(); });
    return {};
  }

 private:
  // Blocks follow each other without real-time pacing, as fast as on_data takes them.
  void deliver() {
    // 480 frames of 2-channel I16 give 480 * 2 * 2 = 1920 bytes. Zero channels count as one;
    // block_frames must be at least 1, or the loop would not advance.
    const std::size_t block =
        script_.block_frames * std::max<std::size_t>(script_.config.channels, 1) * bytes_per_sample(script_.config.format);
    std::size_t blocks = 0;
    for (std::size_t at = 0; at < script_.bytes.size() && !stop_.load(); at += block) {
      // Tested before delivery, so 0 means an error with no data at all. If the bytes run out
      // before the count is reached, the error still follows the last block.
      if (script_.error_after_blocks && blocks == *script_.error_after_blocks) break;
      // The last block may be shorter: 5000 bytes in blocks of 1920 arrive as 1920, 1920 and 1160.
      std::size_t n = std::min(block, script_.bytes.size() - at);
      on_data_(std::span(reinterpret_cast<const std::byte*>(script_.bytes.data() + at), n));
      ++blocks;
    }
    if (script_.error_after_blocks && !stop_.load()) on_error_("device unplugged");
    {
      // Reached after an error or an early stop too, so a waiter is released in these cases as
      // well. Setting the flag under the mutex keeps a waiter from missing the wake-up between its
      // test and its sleep.
      std::lock_guard lock(shared_->mutex);
      shared_->delivered = true;
    }
    shared_->cv.notify_all();
  }

  FileAudioInput::Script script_;
  std::shared_ptr<FileAudioInput::Shared> shared_;
  AudioDataCallback on_data_;
  AudioErrorCallback on_error_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Shares ownership of the Shared state but holds only a reference to the input's build counter, so
// the FileAudioInput must outlive it.
class FileDevice final : public dictation::AudioDevice {
 public:
  FileDevice(FileAudioInput::Script script, std::shared_ptr<FileAudioInput::Shared> shared,
             std::atomic<std::size_t>& built)
      : script_(std::move(script)), shared_(std::move(shared)), built_(built) {}

  Result<InputConfig> default_config() override {
    if (script_.fault == FileAudioInput::Fault::Config) return std::unexpected(std::string("no configuration"));
    return script_.config;
  }

  // The requested configuration is ignored: the stream follows the script's own. A refused build
  // is not counted.
  Result<std::unique_ptr<dictation::AudioStream>> build_stream(const InputConfig&, AudioDataCallback on_data,
                                                               AudioErrorCallback on_error) override {
    if (script_.fault == FileAudioInput::Fault::Build) return std::unexpected(std::string("stream refused"));
    ++built_;
    return std::make_unique<FileStream>(script_, shared_, std::move(on_data), std::move(on_error));
  }

 private:
  FileAudioInput::Script script_;
  std::shared_ptr<FileAudioInput::Shared> shared_;
  std::atomic<std::size_t>& built_;
};

}  // namespace

FileAudioInput::FileAudioInput(Script script) : script_(std::move(script)) {}

// Affects devices handed out from now on; earlier ones keep their copy of the old script.
void FileAudioInput::set_script(Script script) {
  std::lock_guard lock(script_mutex_);
  script_ = std::move(script);
}

Result<std::unique_ptr<dictation::AudioDevice>> FileAudioInput::default_device() {
  std::lock_guard lock(script_mutex_);
  // A missing device is a successful result that holds a null pointer, not an error.
  if (script_.fault == Fault::NoDevice) return std::unique_ptr<dictation::AudioDevice>();
  {
    // Forgets the previous stream's end, so that wait_delivered waits for the stream of this new
    // device.
    std::lock_guard shared_lock(shared_->mutex);
    shared_->delivered = false;
  }
  return std::unique_ptr<dictation::AudioDevice>(std::make_unique<FileDevice>(script_, shared_, streams_built_));
}

bool FileAudioInput::wait_delivered(core::Deadline deadline) {
  std::unique_lock lock(shared_->mutex);
  return core::wait_until(lock, shared_->cv, deadline, [&] { return shared_->delivered; });
}

// Every channel carries the same sample, in the machine's byte order. Keep amplitude between 0 and
// 1, or the integer formats leave their range. For example, 0.5 s at 16000 Hz in 2-channel I16
// gives 8000 * 2 * 2 = 32000 bytes.
std::string tone_bytes(SampleFormat format, std::uint16_t channels, std::uint32_t rate, double seconds,
                       double amplitude, double hz) {
  std::string out;
  const auto frames = static_cast<std::size_t>(seconds * rate);
  for (std::size_t i = 0; i < frames; ++i) {
    double v = amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate);
    for (std::uint16_t c = 0; c < channels; ++c) {
      char buf[4];
      std::size_t n = 0;
      switch (format) {
        case SampleFormat::F32: {
          float f = static_cast<float>(v);
          std::memcpy(buf, &f, 4);
          n = 4;
          break;
        }
        case SampleFormat::I16: {
          auto s = static_cast<std::int16_t>(std::lround(v * 32767.0));
          std::memcpy(buf, &s, 2);
          n = 2;
          break;
        }
        case SampleFormat::U16: {
          // Unsigned samples are centred on 32768, which is silence; a peak of 0.5 becomes
          // 49151.5, rounded to 49152.
          auto s = static_cast<std::uint16_t>(std::lround(v * 32767.0 + 32768.0));
          std::memcpy(buf, &s, 2);
          n = 2;
          break;
        }
        case SampleFormat::I32: {
          auto s = static_cast<std::int32_t>(std::lround(v * 2147483647.0));
          std::memcpy(buf, &s, 4);
          n = 4;
          break;
        }
      }
      out.append(buf, n);
    }
  }
  return out;
}

}  // namespace tolvex::testing
