#pragma once
// A PulseAudio server of the test's own: a user-mode daemon in a temporary
// folder, with a null sink "fake" whose monitor is the default source, so
// what paplay plays into the sink is what a recording hears. The program
// under test finds it through the environment overrides set here.
//
//   PulseServer server;
//   if (!server.installed()) GTEST_SKIP() << ...;
//   ASSERT_TRUE(server.start());
//   ASSERT_TRUE(server.play(wav_file));

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/env.h"
#include "core/process.h"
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

  static bool installed() { return on_path("pulseaudio") && on_path("paplay"); }

  // The daemon's environment, and that of paplay: only this folder.
  env::EnvMap environment() const {
    auto env = env::snapshot();
    env["XDG_RUNTIME_DIR"] = dir.path().string();
    env["HOME"] = dir.path().string();
    env["PULSE_RUNTIME_PATH"] = (dir / "runtime").string();
    env["PULSE_SERVER"] = "unix:" + socket;
    return env;
  }

  bool start() {
    socket = (dir / "native").string();
    // -n: none of the system's default script; this one instead.
    auto config = dir.write("test.pa",
                            "load-module module-null-sink sink_name=fake\n"
                            "load-module module-native-protocol-unix auth-anonymous=1 socket=" +
                                socket +
                                "\n"
                                "set-default-sink fake\n"
                                "set-default-source fake.monitor\n");
    auto spawned = process::Child::spawn({.argv = {"pulseaudio", "-n", "-F", config.string(), "--daemonize=no",
                                                   "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes"},
                                          .env = environment(),
                                          .stdout_mode = process::Stdio::Null,
                                          .stderr_mode = process::Stdio::Null});
    if (!spawned) return false;
    child = std::move(*spawned);
    env::set_override("XDG_RUNTIME_DIR", dir.path().string());
    env::set_override("PULSE_RUNTIME_PATH", (dir / "runtime").string());
    env::set_override("PULSE_SERVER", "unix:" + socket);
    return eventually([&] { return std::filesystem::exists(socket); });
  }

  // Plays a file into the null sink and waits until it has been played.
  Status play(const std::filesystem::path& file) const {
    auto played = process::run({.argv = {"paplay", "--device=fake", file.string()}, .env = environment()},
                               hang_deadline());
    if (!played) return std::unexpected(played.error());
    if (!played->status.success()) return std::unexpected("paplay: " + played->stderr_text);
    return {};
  }

  ~PulseServer() {
    if (child) child->terminate();
  }
};

}  // namespace tolvex::testing
