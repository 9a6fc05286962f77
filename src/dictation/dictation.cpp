/*
 * Counts running background tasks and keeps the stored model status in step with the disk. The
 * task counter has its own mutex, apart from the state's lock, and wait_tasks_ended sleeps until
 * it reaches zero or the deadline passes. A status is worked out and stored under the state's
 * lock, while update_status emits after releasing it.
 */
#include "dictation/dictation.h"

#include <system_error>

#include "event_sink/event_sink.h"

namespace tolvex::dictation {

void Dictation::task_started() {
  std::lock_guard lock(tasks_mutex_);
  ++tasks_;
}

// Pairs with exactly one task_started: the counter is unsigned, so an extra call would wrap it.
void Dictation::task_ended() {
  std::lock_guard lock(tasks_mutex_);
  --tasks_;
  tasks_cv_.notify_all();
}

bool Dictation::wait_tasks_ended(core::Deadline deadline) {
  std::unique_lock lock(tasks_mutex_);
  return core::wait_until(lock, tasks_cv_, deadline, [&] { return tasks_ == 0; });
}

Result<std::filesystem::path> DictationModels::dir() const {
  return model_dir(data_dir ? data_dir() : Result<std::filesystem::path>(std::filesystem::path()));
}

Result<DictationModelStatus> DictationModels::refresh_status(const std::string& id) const {
  auto folder = TRY(dir());
  return dictation->state.with([&](DictationState& s) {
    if (s.download && s.download->model_id == id) {
      // The download owns the status of its model, even after a refresh of
      // another model replaced what is shown.
      s.model_status = downloading_status(id, s.download->progress);
      return s.model_status;
    }
    auto path = model_path(*catalogue, folder, id);
    // An id without a path becomes a stored error status, while a failing dir() fails the call
    // itself.
    if (!path) {
      s.model_status = error_status(id, path.error());
      return s.model_status;
    }
    std::error_code ec;
    // An existence check that fails counts as missing.
    bool present = std::filesystem::exists(*path, ec) && !ec;
    s.model_status = present ? ready_status(id, *path) : missing_status(id);
    return s.model_status;
  });
}

void DictationModels::update_status(const DictationModelStatus& status) const {
  dictation->state.with([&](DictationState& s) { s.model_status = status; });
  emit_status(status);
}

void DictationModels::emit_status(const DictationModelStatus& status) const {
  if (emitter) (void)event_sink::emit_record(*emitter, "dictation-download", status);
}

}  // namespace tolvex::dictation
