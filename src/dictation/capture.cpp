/*
 * Records one utterance: device blocks become mono floats in a shared buffer while a second thread
 * reports the input level. run_capture opens the default device, hands a BlockConverter to the
 * stream's data callback and waits for a message on the stop channel. Converter and level thread
 * share one atomic float; the samples are guarded by the buffer's mutex. A failed start-up, like a
 * finished capture, answers both the startup and the capture_done sender.
 */
#include "dictation/capture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "core/executor.h"
#include "core/log.h"

namespace tolvex::dictation {

namespace {

std::size_t sample_size(SampleFormat format) {
  switch (format) {
    case SampleFormat::F32: return 4;
    case SampleFormat::I16: return 2;
    case SampleFormat::U16: return 2;
    case SampleFormat::I32: return 4;
  }
  return 4;
}

float sample_at(const std::byte* p, SampleFormat format) {
  switch (format) {
    case SampleFormat::F32: {
      float v;
      // The block is raw bytes with no promised alignment, so each value is copied out instead of
      // read through a cast pointer.
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    case SampleFormat::I16: {
      std::int16_t v;
      std::memcpy(&v, p, sizeof v);
      return static_cast<float>(v) / 32768.0f;
    }
    case SampleFormat::U16: {
      std::uint16_t v;
      std::memcpy(&v, p, sizeof v);
      // Unsigned samples are centred on 32768: 0 gives -1.0, 32768 gives 0.0 and 49152 gives 0.5.
      return (static_cast<float>(v) - 32768.0f) / 32768.0f;
    }
    case SampleFormat::I32: break;  // refused at start-up
  }
  return 0.0f;
}

}  // namespace

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::F32: return "F32";
    case SampleFormat::I16: return "I16";
    case SampleFormat::U16: return "U16";
    case SampleFormat::I32: return "I32";
  }
  return "?";
}

// Zero channels count as one, since on_block steps by channels_ and would otherwise never advance.
// The cap counts mono samples: 48000 Hz for 120 s gives 5,760,000.
BlockConverter::BlockConverter(InputConfig config, std::shared_ptr<SampleBuffer> samples,
                               std::shared_ptr<std::atomic<float>> level)
    : config_(config),
      channels_(std::max<std::size_t>(config.channels, 1)),
      cap_(std::max<std::size_t>(static_cast<std::size_t>(config.sample_rate) * kMaxUtteranceSeconds, 1)),
      samples_(std::move(samples)),
      level_(std::move(level)) {
  scratch_.reserve(2048);
  // The whole utterance's room up front, so the audio thread never grows the
  // buffer; pages are only taken as samples arrive.
  std::lock_guard lock(samples_->mutex);
  samples_->samples.reserve(cap_);
}

void BlockConverter::on_block(std::span<const std::byte> bytes) {
  const std::size_t size = sample_size(config_.format);
  const std::size_t count = bytes.size() / size;
  // Without a whole sample the last level is kept, and the mean below never divides by zero.
  if (count == 0) return;
  scratch_.clear();
  double sum_squares = 0.0;
  for (std::size_t first = 0; first < count; first += channels_) {
    // A block may end inside a frame: 5 samples of 2 channels leave a last frame of 1, which is
    // divided by 1 and not by 2.
    std::size_t in_frame = std::min(channels_, count - first);
    float sum = 0.0f;
    for (std::size_t c = 0; c < in_frame; ++c) sum += sample_at(bytes.data() + (first + c) * size, config_.format);
    float mono = sum / static_cast<float>(in_frame);
    scratch_.push_back(mono);
    sum_squares += static_cast<double>(mono) * mono;
  }
  {
    std::lock_guard lock(samples_->mutex);
    auto& out = samples_->samples;
    if (out.size() < cap_) {
      // Samples past the cap are dropped, while the level below is still updated.
      std::size_t take = std::min(scratch_.size(), cap_ - out.size());
      out.insert(out.end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(take));
    }
  }
  double rms = std::sqrt(sum_squares / static_cast<double>(scratch_.size()));
  // An RMS of 0.1 shows as 0.6; from about 0.167 on the level stays at 1.0.
  level_->store(static_cast<float>(std::clamp(rms * 6.0, 0.0, 1.0)));
}

void run_capture(CaptureArgs args) {
  auto fail = [&](std::string message) {
    args.startup.fail(std::move(message));
    args.capture_done.send(true);
  };
  auto device = args.input ? args.input->default_device() : Result<std::unique_ptr<AudioDevice>>(nullptr);
  if (!device || !*device) return fail("No microphone input device available.");
  auto config = (*device)->default_config();
  if (!config) return fail("Failed to read microphone config: " + config.error());
  if (config->format == SampleFormat::I32) return fail("Unsupported microphone sample format.");
  auto level = std::make_shared<std::atomic<float>>(0.0f);
  auto converter = std::make_shared<BlockConverter>(*config, args.samples, level);
  auto stop = args.stop;
  auto on_error = args.on_stream_error;
  auto stream = (*device)->build_stream(
      *config, [converter](std::span<const std::byte> bytes) { converter->on_block(bytes); },
      [stop, on_error](const std::string& text) {
        if (on_error) on_error(text);
        (void)stop->try_send(true);
      });
  if (!stream) return fail("Failed to build microphone stream: " + stream.error());
  if (auto started = (*stream)->start(); !started) return fail("Failed to start microphone: " + started.error());

  core::CancellationToken stopped;
  // Joined before the capture is reported done: no level event of this
  // utterance follows the events of its transcription.
  core::TaskGroup level_thread;
  level_thread.spawn([stopped, level, emit = args.emit_level] {
    const auto period = kLevelPeriod.get();
    // Emits before the first wait, so even a capture stopped at once reports a level.
    do {
      if (emit) emit(level->load());
    } while (!stopped.wait(core::Deadline::after(period)));
  });
  log::info("dictation: capture started (rate={}Hz, channels={}, format={})", config->sample_rate, config->channels,
            sample_format_name(config->format));
  // Sent only once the stream has started. The receiver needs the rate because the samples are
  // stored as the device delivers them, without resampling.
  args.startup.send(config->sample_rate);
  (void)args.stop->receive(core::Deadline::infinity());
  stopped.cancel();
  level_thread.wait();
  // Destroys the stream held inside the Result. This must come before capture_done: no callback
  // runs afterwards, so the utterance no longer grows when the receiver hears of it.
  stream->reset();
  args.capture_done.send(true);
}

}  // namespace tolvex::dictation
