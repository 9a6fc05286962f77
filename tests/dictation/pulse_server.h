#pragma once
// A PulseAudio server of the test's own: a user-mode daemon in a temporary
// folder, with a null sink "fake" whose monitor is the default source, so
// what paplay plays into the sink is what a recording hears. The program
// under test finds it through the environment overrides set here.
//
//   PulseServer server;
//   if (!server.installed()) GTEST_SKIP() << ...;
//   auto started = server.start();
//   ASSERT_TRUE(started) << started.error();   // with the daemon's log
//   ASSERT_TRUE(server.play(wav_file));

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/env.h"
#include "core/process.h"
#include "core/result.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::testing {

inline bool on_path(const std::string& program) {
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
inline std::string wav16(const std::string& pcm, std::uint32_t rate) {
  auto le32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto le16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  return "RIFF" + le32(36 + static_cast<std::uint32_t>(pcm.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
         le32(rate) + le32(rate * 2) + le16(2) + le16(16) + "data" + le32(static_cast<std::uint32_t>(pcm.size())) + pcm;
}

struct PulseServer {
  TempDir dir{"pulse"};
  env::ScopedOverrides saved;
  std::unique_ptr<process::Child> child;
  std::string socket;

  static bool installed() { return on_path("pulseaudio") && on_path("paplay") && on_path("pactl"); }

  // The daemon's environment, and that of paplay: only this folder.
  env::EnvMap environment() const {
    auto env = env::snapshot();
    env["XDG_RUNTIME_DIR"] = dir.path().string();
    env["HOME"] = dir.path().string();
    env["PULSE_RUNTIME_PATH"] = (dir / "runtime").string();
    env["PULSE_SERVER"] = "unix:" + socket;
    return env;
  }

  // What the daemon logged (its warnings and why it stopped), for a failure message.
  std::string log() const {
    std::error_code ec;
    if (!std::filesystem::exists(dir / "pulseaudio.log", ec)) return "(pulseaudio logged nothing)";
    return read_file(dir / "pulseaudio.log");
  }

  // Starts the daemon and waits until it answers a client; fails as soon as
  // it has exited, with its log.
  Status start() {
    socket = (dir / "native").string();
    // -n: none of the system's default script; this one instead.
    auto config = dir.write("test.pa",
                            "load-module module-null-sink sink_name=fake\n"
                            "load-module module-native-protocol-unix auth-anonymous=1 socket=" +
                                socket +
                                "\n"
                                "set-default-sink fake\n"
                                "set-default-source fake.monitor\n");
    auto spawned = process::Child::spawn(
        {.argv = {"pulseaudio", "-n", "-F", config.string(), "--daemonize=no", "--exit-idle-time=-1",
                  "--use-pid-file=no", "--disable-shm=yes", "--log-target=file:" + (dir / "pulseaudio.log").string()},
         .env = environment(),
         .stdout_mode = process::Stdio::Null,
         .stderr_mode = process::Stdio::Null});
    if (!spawned) return std::unexpected("pulseaudio: " + spawned.error());
    child = std::move(*spawned);
    std::optional<process::ExitStatus> ended;
    bool answered = eventually([&] {
      if ((ended = child->try_wait())) return true;
      if (!std::filesystem::exists(socket)) return false;
      auto info = process::run({.argv = {"pactl", "info"}, .env = environment()}, hang_deadline());
      return info && info->status.success();
    });
    if (ended) return std::unexpected("pulseaudio ended (" + ended->describe() + "):\n" + log());
    if (!answered) return std::unexpected("pulseaudio never answered:\n" + log());
    env::set_override("XDG_RUNTIME_DIR", dir.path().string());
    env::set_override("PULSE_RUNTIME_PATH", (dir / "runtime").string());
    env::set_override("PULSE_SERVER", "unix:" + socket);
    return {};
  }

  // Plays a file into the null sink and waits until it has been played.
  Status play(const std::filesystem::path& file) const {
    auto played = process::run({.argv = {"paplay", "--device=fake", file.string()}, .env = environment()},
                               hang_deadline());
    if (!played) return std::unexpected(played.error());
    if (!played->status.success()) return std::unexpected("paplay: " + played->stderr_text + "\n" + log());
    return {};
  }

  ~PulseServer() {
    if (child) child->terminate();
  }
};

}  // namespace tolvex::testing
