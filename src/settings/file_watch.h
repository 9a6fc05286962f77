#pragma once
// The settings file, watched while the program runs: a change of it (by
// hand, by another program, by a save) is looked at once the file has been
// still for a moment, so a file broken meanwhile is told when it is found,
// not at the next save.
//
//   auto watch = TRY(SettingsFileWatch::start(path, scheduler, [] { /* read it again */ }));
//   program.keep_alive.push_back(watch);  // checks stop when it goes

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "core/deadline.h"
#include "core/result.h"
#include "core/scheduler.h"

namespace tolvex::platform {
class FolderWatch;
}

namespace tolvex::settings {

// How long the file must be left alone before it is read again: an editor
// that truncates and then writes is not caught half-way.
inline constexpr core::NamedTimeout kSettingsFileSettle{"settings.file_settle", std::chrono::milliseconds(250)};

class SettingsFileWatch {
 public:
  // Watches the folder of the file (of the file a link leads to, when it is
  // one) for changes of that entry; `changed` runs on the scheduler's thread.
  // Makes the folder when it is missing. "Failed to watch workspace path:
  // ..." when it cannot be watched.
  static Result<std::shared_ptr<SettingsFileWatch>> start(const std::filesystem::path& file, core::Scheduler& scheduler,
                                                          std::function<void()> changed);
  ~SettingsFileWatch();
  SettingsFileWatch(const SettingsFileWatch&) = delete;
  SettingsFileWatch& operator=(const SettingsFileWatch&) = delete;

 private:
  SettingsFileWatch(core::Scheduler& scheduler, std::function<void()> changed);
  void touched();

  core::Scheduler& scheduler_;
  std::function<void()> changed_;
  std::mutex mutex_;
  core::ScheduledTask pending_;  // under mutex_
  std::unique_ptr<platform::FolderWatch> watch_;
};

}  // namespace tolvex::settings
