#pragma once
// Lock files: exclusive creation of a file beside the guarded one, shared by
// threads of this process and by other processes (the daemon guards the same
// files). Used by the JSON store, the client stores and the rules file, each
// with its own scheme (wait, poll step, content, time-out message).
//
//   auto lock = TRY(LockFile::acquire(dir / "settings.json.lock", kScheme));
//   ... write ...
//   // released when `lock` goes away
//
// A lock file older than 30 s, or dated more than 30 s in the future, is taken
// over as stale; takeovers and releases in one folder are serialised by flock
// on the folder, so two waiters never both take one stale lock. Threads of this process first queue on an in-process gate for
// the same lock path, so they never race each other on the file system.
// Release deletes the file only while it is still the one this holder created.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/deadline.h"
#include "core/file_io.h"
#include "core/result.h"

namespace tolvex::storage {

struct LockFileScheme {
  const core::NamedTimeout* wait;          // how long to wait for the lock
  std::chrono::milliseconds poll;          // sleep between attempts
  bool write_pid;                          // content "pid=N\n", else empty
  std::string_view timeout_message;        // "{}" is the lock file's path
};

// The same limit after which a writer's leftover temporary file is nobody's.
inline constexpr std::chrono::seconds kLockStaleAfter = core::kStaleTemporaryAfter;

class LockFile {
 public:
  static Result<LockFile> acquire(const std::filesystem::path& lock_path, const LockFileScheme& scheme);

  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile();

  // Deletes the lock file (when still ours) and opens the in-process gate.
  void release();
  const std::filesystem::path& path() const { return path_; }
  bool held() const { return held_; }

 private:
  // A file is ours while its device, inode and change time are the ones we
  // saw after creating it (inode numbers are reused at once on many file
  // systems, the change time with nanoseconds is not).
  struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    long ctime_sec = 0;
    long ctime_nsec = 0;
    bool operator==(const Identity&) const = default;
  };
  LockFile(std::filesystem::path path, std::string gate_key, Identity id)
      : path_(std::move(path)), gate_key_(std::move(gate_key)), id_(id), held_(true) {}

  std::filesystem::path path_;
  std::string gate_key_;  // fixed at acquisition: the working folder may change
  Identity id_;
  bool held_ = false;
};

// "settings.json" -> "settings.json.lock", "notes" -> "notes.lock"; an
// extension that is not valid UTF-8 is replaced by "lock".
std::filesystem::path lock_path_appending(const std::filesystem::path& target);

}  // namespace tolvex::storage
