#include "runtime/ledger.h"

#include <cerrno>

#include "core/executor.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/unicode.h"
#include "storage/file_read.h"
#include "types/json_io.h"

namespace tolvex::runtime::ledger {
namespace fs = std::filesystem;

Status write_json_atomically(const fs::path& path, std::string_view bytes) {
  if (path.empty() || path == path.root_path() || !path.has_parent_path())
    return Errf("runtime ledger path has no parent: {}", path.string());
  auto name = path.filename();
  if (name.empty() || name == "." || name == ".." || !unicode::is_valid_utf8(name.string()))
    return Errf("runtime ledger path has invalid filename: {}", path.string());
  return core::write_string_atomically(path, bytes);
}

std::string ledger_text(const PersistedRuntimeLedger& ledger) { return types::to_file_form(ledger); }

Result<PersistedRuntimeLedger> parse_ledger(std::string_view text) {
  return types::record_from_json_text<PersistedRuntimeLedger>(text);
}

Result<PersistedRuntimeLedger> read_ledger(const fs::path& path) {
  // Read as every stored file is: a pipe, a device or a huge file in its
  // place is refused, never waited on or read whole, and the start goes on.
  auto text = TRY(storage::read_utf8_file_if_present(path));
  if (!text) return OsErr(ENOENT, core::os_error_text(ENOENT));
  return parse_ledger(*text);
}

struct LedgerWriter::State {
  fs::path path;
  std::function<std::string()> build;
  std::mutex mutex;
  std::condition_variable cv;
  std::uint64_t requested = 0;
  std::uint64_t written = 0;
  bool running = false;
  bool closed = false;
  Status last;
  // The bytes of the last write that worked: the pool's periodic pass asks
  // for a write each time, and an idle pool's file stays as it is.
  std::optional<std::string> on_disk;

  Status write(std::string bytes) {
    {
      std::lock_guard lock(mutex);
      if (on_disk == bytes) return {};
    }
    auto result = write_json_atomically(path, bytes);
    std::lock_guard lock(mutex);
    if (result)
      on_disk = std::move(bytes);
    else
      on_disk.reset();
    return result;
  }

  // Runs on the blocking pool until no request is left unwritten.
  static void run(const std::shared_ptr<State>& self) {
    for (;;) {
      std::uint64_t target;
      {
        std::lock_guard lock(self->mutex);
        if (self->written >= self->requested || self->closed) {
          self->running = false;
          self->cv.notify_all();
          return;
        }
        target = self->requested;
      }
      Status result;
      try {
        result = self->write(self->build());
      } catch (const std::exception& e) {
        result = Err(e.what());
      }
      if (!result) log::debug("[runtime] ledger write failed path={} error={}", self->path.string(), result.error());
      std::lock_guard lock(self->mutex);
      self->written = target;
      self->last = std::move(result);
      self->cv.notify_all();
    }
  }

  // Under the lock: a new request, and a writer when none runs.
  std::uint64_t request_locked(const std::shared_ptr<State>& self) {
    auto target = ++requested;
    if (!running && !closed) {
      running = true;
      if (!core::blocking_pool().post([self] { run(self); })) running = false;
    }
    return target;
  }
};

LedgerWriter::LedgerWriter(fs::path path, std::function<std::string()> build) : state_(std::make_shared<State>()) {
  state_->path = std::move(path);
  state_->build = std::move(build);
}

LedgerWriter::~LedgerWriter() {
  bool pending = false;
  {
    std::lock_guard lock(state_->mutex);
    pending = state_->written < state_->requested;
  }
  // Only changes not yet on disk: a pool that changed nothing leaves the file
  // as the previous run left it.
  if (pending) (void)flush();
  std::unique_lock lock(state_->mutex);
  state_->closed = true;
  state_->cv.wait(lock, [&] { return !state_->running; });
}

const fs::path& LedgerWriter::path() const { return state_->path; }

void LedgerWriter::request() {
  std::lock_guard lock(state_->mutex);
  state_->request_locked(state_);
}

Status LedgerWriter::flush() {
  std::unique_lock lock(state_->mutex);
  auto target = state_->request_locked(state_);
  if (!state_->running && state_->written < target) {
    // No pool to write on (shutting down): write here.
    lock.unlock();
    auto result = state_->write(state_->build());
    lock.lock();
    state_->written = std::max(state_->written, target);
    state_->last = result;
    return result;
  }
  state_->cv.wait(lock, [&] { return state_->written >= target || state_->closed; });
  return state_->last;
}

}  // namespace tolvex::runtime::ledger
