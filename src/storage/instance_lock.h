#pragma once
// The lock a program holds on its data folder for its whole life: one file in
// the folder (".instance.lock") for both programs, locked by open file
// description (released by the kernel however the program ends, so a crash
// leaves nothing to go stale, unlike the stores' lock files). It has two
// parts: the folder itself, which the desktop program holds and a daemon
// started by hand holds too, and the folder's daemon, which every daemon
// holds. So a window and a daemon started by hand never share a folder, nor
// do two daemons, while the daemon that the window starts on its own folder
// holds only the daemon's part and serves on after the window quits. The
// holder of the folder's part keeps a short text in the file (who it is,
// where it listens) for a later start to name.
//
//   auto lock = TRY(InstanceLock::try_claim(dir / kInstanceLockName, LockParts::Both));
//   if (!lock) return Errf("held: {}", read_instance_record(dir / kInstanceLockName));
//   (void)lock->record("pid=12\nprogram=tolvex_daemon\n");

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/fd.h"
#include "core/result.h"

namespace tolvex::storage {

inline constexpr std::string_view kInstanceLockName = ".instance.lock";
// Set by the desktop program, to its own pid, in the environment of the daemon
// it starts on its own data folder: that daemon takes the daemon's part only.
inline constexpr std::string_view kStartedByWindowVariable = "TOLVEX_STARTED_BY_WINDOW";

enum class LockParts {
  Folder,  // the desktop program
  Daemon,  // the daemon the desktop program started on its own folder
  Both,    // any other daemon
};

class InstanceLock {
 public:
  // The lock (its folder created when missing), or none when another process
  // (or another open of it in this one) holds one of the parts asked for.
  static Result<std::optional<InstanceLock>> try_claim(const std::filesystem::path& lock_path, LockParts parts);
  // Whether some process holds that part now.
  static bool held(const std::filesystem::path& lock_path, LockParts part);

  // Replaces the file's text.
  Status record(std::string_view text);
  const std::filesystem::path& path() const { return path_; }

 private:
  InstanceLock(std::filesystem::path path, core::UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  std::filesystem::path path_;
  core::UniqueFd fd_;
};

// What the holder recorded; empty when there is nothing (yet) to read.
std::string read_instance_record(const std::filesystem::path& lock_path);
// The value of "key=" in a record, or none.
std::optional<std::string> instance_record_value(std::string_view record, std::string_view key);

}  // namespace tolvex::storage
