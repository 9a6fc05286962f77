#include "settings/file_watch.h"

#include <utility>

#include "core/file_io.h"
#include "platform/inotify_watch.h"

namespace tolvex::settings {
namespace fs = std::filesystem;

SettingsFileWatch::SettingsFileWatch(core::Scheduler& scheduler, std::function<void()> changed)
    : scheduler_(scheduler), changed_(std::move(changed)) {}

SettingsFileWatch::~SettingsFileWatch() {
  // No more events first, then no more checks.
  watch_.reset();
  std::lock_guard lock(mutex_);
  pending_.cancel();
}

Result<std::shared_ptr<SettingsFileWatch>> SettingsFileWatch::start(const fs::path& file, core::Scheduler& scheduler,
                                                                    std::function<void()> changed) {
  // The entries that stand for the file: its own name, and where a link
  // leads (a settings file kept with the person's dotfiles).
  auto target = core::final_link_target(file);
  const fs::path watched = target ? *target : file;
  // The data folder may not be there yet before a first save (which makes
  // it): made now, so that a file put there later is watched too.
  std::error_code made;
  fs::create_directories(watched.parent_path(), made);
  std::shared_ptr<SettingsFileWatch> self(new SettingsFileWatch(scheduler, std::move(changed)));
  std::weak_ptr<SettingsFileWatch> weak = self;
  const std::string name = watched.filename().string();
  self->watch_ = TRY(platform::FolderWatch::create(watched.parent_path(), [weak, name](const platform::FolderEvent& event) {
    // Another entry of the folder, unless events were lost (then it may
    // have been this one).
    if (event.name != name && event.error.empty()) return;
    if (auto watch = weak.lock()) watch->touched();
  }));
  return self;
}

void SettingsFileWatch::touched() {
  core::ScheduledTask replaced;
  {
    std::lock_guard lock(mutex_);
    replaced = std::exchange(pending_, scheduler_.after("settings file check", kSettingsFileSettle.get(), changed_));
  }
  // Cancelled outside the lock: a check under way is waited for, and it
  // never takes the lock.
  replaced.cancel();
}

}  // namespace tolvex::settings
