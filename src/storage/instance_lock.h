#pragma once
// A lock a program holds on a folder for its whole life: flock on a file in
// it, so the kernel lets go however the program ends (a crash leaves nothing
// to go stale, unlike the stores' lock files). The holder keeps a short text
// in the file (who it is, where it listens) for a later start to name.
//
//   auto lock = TRY(InstanceLock::try_claim(dir / ".daemon-instance.lock"));
//   if (!lock) return Errf("held: {}", read_instance_record(dir / ".daemon-instance.lock"));
//   (void)lock->record("pid=12\n");

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/fd.h"
#include "core/result.h"

namespace tolvex::storage {

class InstanceLock {
 public:
  // The lock (its folder created when missing), or none when another process
  // (or another open of it in this one) holds it.
  static Result<std::optional<InstanceLock>> try_claim(const std::filesystem::path& lock_path);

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

}  // namespace tolvex::storage
