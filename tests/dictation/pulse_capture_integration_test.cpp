// Capture from a real PulseAudio server that the test starts for itself: a
// null sink whose monitor is the default source, a tone played into it with
// paplay, and the levels and samples the capture sees.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/env.h"
#include "core/process.h"
#include "dictation/capture.h"
#include "dictation/pulse_input.h"
#include "support/file_audio_input.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::dictation {
namespace {

using testing::hang_deadline;

bool on_path(const std::string& program) {
  auto path = env::get_or("PATH", "/usr/bin:/bin");
  for (std::size_t at = 0; at <= path.size();) {
    auto end = path.find(':', at);
    if (end == std::string::npos) end = path.size();
    if (std::filesystem::exists(std::filesystem::path(path.substr(at, end - at)) / program)) return true;
    at = end + 1;
  }
  return false;
}

// A canonical 16-bit mono WAV file.
std::string wav16(const std::string& pcm, std::uint32_t rate) {
  auto le32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto le16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  return "RIFF" + le32(36 + static_cast<std::uint32_t>(pcm.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
         le32(rate) + le32(rate * 2) + le16(2) + le16(16) + "data" + le32(static_cast<std::uint32_t>(pcm.size())) + pcm;
}

struct PulseServer {
  testing::TempDir dir{"pulse"};
  env::ScopedOverrides saved;
  std::unique_ptr<process::Child> child;
  std::string socket;

  bool start() {
    socket = (dir / "native").string();
    auto env = env::snapshot();
    env["XDG_RUNTIME_DIR"] = dir.path().string();
    env["HOME"] = dir.path().string();
    env["PULSE_RUNTIME_PATH"] = (dir / "runtime").string();
    auto spawned = process::Child::spawn(
        {.argv = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                  "--disable-shm=yes", "-L", "module-null-sink sink_name=fake",
                  "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket},
         .env = env,
         .stdout_mode = process::Stdio::Null,
         .stderr_mode = process::Stdio::Null});
    if (!spawned) return false;
    child = std::move(*spawned);
    env::set_override("PULSE_SERVER", "unix:" + socket);
    return testing::eventually([&] { return std::filesystem::exists(socket); });
  }

  ~PulseServer() {
    if (child) child->terminate();
  }
};

TEST(DictationPulseCapture, RecordsWhatThePhrasePlays) {
  if (!on_path("pulseaudio") || !on_path("paplay")) GTEST_SKIP() << "pulseaudio and paplay are installed by scripts/deps.sh";
  PulseServer server;
  ASSERT_TRUE(server.start());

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

  auto wav = server.dir.write("tone.wav", wav16(testing::tone_bytes(SampleFormat::I16, 1, 16000, 1.0), 16000));
  auto env = env::snapshot();
  env["PULSE_SERVER"] = "unix:" + server.socket;
  auto played = process::run({.argv = {"paplay", "--device=fake", wav.string()}, .env = env}, hang_deadline());
  ASSERT_TRUE(played && played->status.success()) << (played ? played->stderr_text : played.error());
  ASSERT_TRUE(testing::eventually([&] { return loudest.load() > 0.1f; }));
  stream->reset();
  std::lock_guard lock(samples->mutex);
  // At the source's own rate: at least the second the phrase lasted.
  EXPECT_GE(samples->samples.size(), config->sample_rate);
}

}  // namespace
}  // namespace tolvex::dictation
