#pragma once
// The dictation state every dictation command and task shares, and the model
// status operations over it.
//
//   auto models = std::make_shared<DictationModels>(dictation, catalogue, data_dir, emitter);
//   DictationModelStatus status = TRY(models->refresh_status("base"));

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <vector>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/channel.h"
#include "core/deadline.h"
#include "core/result.h"
#include "core/sync.h"
#include "dictation/catalogue.h"

namespace tolvex::event_sink {
class FrontendEmitter;
}

namespace tolvex::dictation {

// A loaded whisper context with the model it came from; the transcriber owns
// what the pointer holds.
struct CachedWhisperContext {
  std::string model_id;
  std::shared_ptr<void> context;
};

// The one running download: its model and its own cancel flag. A task whose
// flag is no longer the stored one has been cancelled or replaced and leaves
// the state alone.
struct DownloadBookkeeping {
  std::string model_id;
  std::shared_ptr<core::CancellationToken> cancel;
  DictationDownloadProgress progress;
};

enum class DictationSessionState { Idle, Listening, Processing };

// One utterance's mono samples at the device rate, shared with the audio
// callback: holders only copy, append or clear.
struct SampleBuffer {
  std::mutex mutex;
  std::vector<float> samples;
};

// Whether an utterance's level events may still go out. Whoever ends the
// listening closes it before the page hears of the change, so the meter never
// moves once the state left listening.
class LevelGate {
 public:
  template <class Emit>
  void emit_if_open(Emit&& emit) {
    std::lock_guard lock(mutex_);
    if (open_) emit();
  }
  // After this returns no level event of the utterance goes out.
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }

 private:
  std::mutex mutex_;
  bool open_ = true;
};

// Stored while listening.
struct DictationSessionHandle {
  std::uint64_t utterance = 0;  // tells a late stream error of an older utterance apart
  std::shared_ptr<core::Channel<bool>> stop;
  std::string model_id;
  std::optional<std::string> preferred_language;
  std::shared_ptr<SampleBuffer> samples;
  std::shared_ptr<core::OneShot<bool>::Receiver> capture_done;
  std::uint32_t sample_rate = 0;
  std::shared_ptr<LevelGate> levels;
};

struct DictationState {
  DictationModelStatus model_status = missing_status(kDefaultModelId);
  DictationSessionState session_state = DictationSessionState::Idle;
  std::optional<DictationSessionHandle> session;
  // The cancel flag of the utterance being transcribed, and which one it is.
  std::shared_ptr<core::CancellationToken> processing_cancel;
  std::uint64_t processing_utterance = 0;
  // A start between its idle check and storing its session.
  bool starting = false;
  std::optional<CachedWhisperContext> cached_context;
  std::optional<DownloadBookkeeping> download;
};

// Owned by the application state; shared by the commands and their tasks.
class Dictation {
 public:
  core::Synchronized<DictationState> state;

  // Held while a download checks its flag and touches its partial file, and
  // while a cancel raises a flag: once a cancel returns, the cancelled task
  // never writes, renames or removes a model file again.
  std::mutex partial_files;

  // Set once this run asked for microphone access; a refusal is not asked again.
  std::atomic<bool> permission_requested{false};
  std::atomic<std::uint64_t> next_utterance{1};

  // Running download and transcription tasks, so the exit step and tests can
  // wait for them.
  void task_started();
  void task_ended();
  [[nodiscard]] bool wait_tasks_ended(core::Deadline deadline);

 private:
  std::mutex tasks_mutex_;
  std::condition_variable tasks_cv_;
  std::size_t tasks_ = 0;
};

// What the model commands and the download task work with.
struct DictationModels {
  std::shared_ptr<Dictation> dictation;
  std::shared_ptr<const Catalogue> catalogue;
  // The application data folder, or why it is unknown.
  std::function<Result<std::filesystem::path>()> data_dir;
  std::shared_ptr<event_sink::FrontendEmitter> emitter;

  Result<std::filesystem::path> dir() const;
  // Brings the stored status up to date for id from the disk (a running
  // download of id keeps its own) and returns it. Emits nothing.
  Result<DictationModelStatus> refresh_status(const std::string& id) const;
  // Stores the status, then emits "dictation-download" with it.
  void update_status(const DictationModelStatus& status) const;
  void emit_status(const DictationModelStatus& status) const;
};

}  // namespace tolvex::dictation
