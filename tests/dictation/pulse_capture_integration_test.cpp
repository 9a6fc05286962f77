// Capture from a real PulseAudio server that the test starts for itself: a
// null sink whose monitor is the default source, a tone played into it with
// paplay, and the levels and samples the capture sees.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "dictation/capture.h"
#include "dictation/pulse_input.h"
#include "dictation/pulse_server.h"
#include "support/file_audio_input.h"
#include "support/waits.h"

namespace tolvex::dictation {
namespace {

TEST(DictationPulseCapture, RecordsWhatThePhrasePlays) {
  if (!testing::PulseServer::installed()) GTEST_SKIP() << "pulseaudio and paplay are installed by scripts/deps.sh";
  testing::PulseServer server;
  auto started = server.start();
  ASSERT_TRUE(started) << started.error();

  auto device = pulse_audio_input()->default_device();
  ASSERT_TRUE(device && *device) << (device ? "no default source" : device.error());
  auto config = (*device)->default_config();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->format, SampleFormat::F32);
  EXPECT_GT(config->sample_rate, 0u);

  auto samples = std::make_shared<SampleBuffer>();
  auto level = std::make_shared<std::atomic<float>>(0.0f);
  auto converter = std::make_shared<BlockConverter>(*config, samples, level);
  std::atomic<float> loudest{0.0f};
  auto stream = (*device)->build_stream(
      *config,
      [&](std::span<const std::byte> bytes) {
        converter->on_block(bytes);
        loudest.store(std::max(loudest.load(), level->load()));
      },
      [](const std::string& text) { ADD_FAILURE() << "stream error: " << text; });
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE((*stream)->start());

  auto wav = server.dir.write("tone.wav", testing::wav16(testing::tone_bytes(SampleFormat::I16, 1, 16000, 1.0), 16000));
  auto played = server.play(wav);
  ASSERT_TRUE(played) << played.error();
  ASSERT_TRUE(testing::eventually([&] { return loudest.load() > 0.1f; }));
  stream->reset();
  std::lock_guard lock(samples->mutex);
  // At the source's own rate: at least the second the phrase lasted.
  EXPECT_GE(samples->samples.size(), config->sample_rate);
}

}  // namespace
}  // namespace tolvex::dictation
