/*
 * Downloads a catalogue model with libcurl into a partial file, hashes it on the way, and gives it
 * its final name only once the hash matches. download_model claims the single download slot in the
 * shared state and spawns a detached task, in which run_download calls fetch and publishes the
 * outcome. The cancellation token doubles as the task's identity: the task changes the state only
 * while the slot holds that token. It opens, writes, renames and removes the partial file under
 * partial_files after checking the token. The state's lock and partial_files are taken one after
 * the other, never nested.
 */
#include "dictation/download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "core/crypto.h"
#include "core/curl_socket.h"
#include "core/sha256.h"
#include "core/executor.h"
#include "core/fd.h"
#include "core/file_io.h"

namespace tolvex::dictation {

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto kProgressPeriod = std::chrono::milliseconds(150);

// The error_code overload keeps a failed removal from throwing; callers carry on either way.
void remove_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// One transfer's state, shared with libcurl's callbacks.
struct Transfer {
  const DictationModels* models = nullptr;
  std::string id;
  std::shared_ptr<core::CancellationToken> token;
  std::filesystem::path partial;
  CURL* curl = nullptr;
  std::string url;
  // Stays -1 until begin_body opens the partial file, which is how fetch knows whether this
  // transfer has a file to drop.
  int fd = -1;
  crypto::Sha256 digest;
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> total;
  bool head_seen = false;
  // Why this transfer was stopped, which libcurl would report only as a general write error. A
  // cancel leaves it unset.
  std::optional<std::string> failure;
  SteadyClock::time_point last_report = SteadyClock::now();

  ~Transfer() {
    if (fd >= 0) ::close(fd);
  }

  // Checks the response head and opens the partial file (truncated) once.
  bool begin_body() {
    // Set before the checks, so fetch can tell a refused response from one whose body never began.
    head_seen = true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // libcurl hands over the body of a 404 like any other here, so the status is checked before
    // the file is created.
    if (status >= 400 && status <= 599) {
      failure = "Model download failed: HTTP status " + std::to_string(status) + " for " + url;
      return false;
    }
    // libcurl reports -1 for an unknown size; total then stays empty instead of becoming a huge
    // unsigned number.
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
      total = static_cast<std::uint64_t>(length);
    std::lock_guard lock(models->dictation->partial_files);
    // Read under the mutex in which a cancel raises the flag, so a cancelled task cannot truncate
    // the file of a newer download of the same model.
    if (token->is_cancelled()) return false;
    fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      failure = "Failed to write model: " + core::os_error_text(errno);
      return false;
    }
    return true;
  }

  bool write_chunk(std::string_view chunk) {
    std::lock_guard lock(models->dictation->partial_files);
    if (token->is_cancelled()) return false;
    // write may accept less than asked: if it takes 10000 of 16384 bytes, the next round writes
    // the remaining 6384. A result of 0 counts as an I/O error, so the loop cannot spin.
    while (!chunk.empty()) {
      ssize_t n = ::write(fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failure = "Failed to write model: " + core::os_error_text(n == 0 ? EIO : errno);
        return false;
      }
      chunk.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void report_progress() {
    auto now = SteadyClock::now();
    // With last_report at 1000 ms, a chunk at 1100 ms only adds to bytes, and one at 1160 ms
    // reports the sum. A transfer shorter than the period reports no progress.
    if (now - last_report < kProgressPeriod) return;
    last_report = now;
    DictationDownloadProgress progress{.downloaded_bytes = bytes, .total_bytes = total};
    auto status = downloading_status(id, progress);
    bool mine = models->dictation->state.with([&](DictationState& s) {
      // Compares tokens rather than model ids: after a cancel and a restart of the same model the
      // id matches again, but the token does not.
      if (!s.download || s.download->cancel != token) return false;
      s.download->progress = progress;
      s.model_status = status;
      return true;
    });
    if (mine) models->emit_status(status);
  }
};

// Returning anything but n makes libcurl end the transfer, so 0 stops it here. The digest and the
// byte count advance only after the whole chunk was written, which keeps both in step with the
// file.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t.token->is_cancelled()) return 0;
  if (!t.head_seen && !t.begin_body()) return 0;
  std::string_view chunk(data, n);
  if (!t.write_chunk(chunk)) return 0;
  t.digest.update(chunk);
  t.bytes += n;
  t.report_progress();
  return n;
}

// Called while the transfer waits, so a cancel stops a stalled body too.
int on_wait(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->token->is_cancelled() ? 1 : 0;
}

// Makes the directory entry left by the rename durable. fetch ignores a failure, as the model is
// already in place by then.
Status sync_folder(const std::filesystem::path& folder) {
  core::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return std::unexpected(core::os_error_text(errno));
  if (::fsync(dir.get()) != 0) return std::unexpected(core::os_error_text(errno));
  return {};
}

// The outcome of one download, or none when it was cancelled (a cancel leaves
// the state and files to whoever cancelled).
std::optional<DictationModelStatus> fetch(const DictationModels& models, const std::string& id,
                                          const std::shared_ptr<core::CancellationToken>& token) {
  auto fail = [&](std::string message) -> std::optional<DictationModelStatus> {
    return error_status(id, std::move(message));
  };
  auto folder = models.dir();
  if (!folder) return fail(folder.error());
  auto final_path = model_path(*models.catalogue, *folder, id);
  if (!final_path) return fail(final_path.error());
  auto partial = model_temp_path(*models.catalogue, *folder, id);
  if (!partial) return fail(partial.error());
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec) return fail("Failed to create model directory: " + core::os_error_text(ec));
  const auto* entry = model_info(*models.catalogue, id);
  if (!entry) return fail("Unknown dictation model.");

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("Failed to configure download client: curl_easy_init failed");
  core::close_curl_sockets_on_exec(curl.get());
  Transfer t;
  t.models = &models;
  t.id = id;
  t.token = token;
  t.partial = *partial;
  t.curl = curl.get();
  t.url = entry->url;
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_URL, entry->url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  // The first URL may be plain http, but a redirect is followed only to https.
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kModelConnectTimeout.get().count()));
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, kModelLowSpeedBytes);
  // Whole seconds, at least one: zero would switch the limit off.
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME,
                   std::max<long>(1, static_cast<long>(std::chrono::ceil<std::chrono::seconds>(kModelLowSpeedWindow.get()).count())));
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, on_wait);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &t);
  // libcurl calls the transfer-info callback only when progress is switched on.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  CURLcode code = curl_easy_perform(curl.get());

  auto drop_partial = [&] {
    std::lock_guard lock(models.dictation->partial_files);
    // After a cancel the file at this path may already belong to a newer download, so it is left
    // alone.
    if (!token->is_cancelled()) remove_quietly(*partial);
  };
  // Comes before the error checks, because a cancel also ends the transfer with a curl error and
  // would be reported as a failure.
  if (token->is_cancelled()) return std::nullopt;
  if (t.failure) {
    if (t.fd >= 0) drop_partial();
    return fail(*t.failure);
  }
  if (code != CURLE_OK) {
    std::string text = error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
    // No body arrived. Status 0 means there was no HTTP response at all, as when the connection
    // fails, and gets its own wording.
    if (!t.head_seen) {
      long status = 0;
      curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
      if (status == 0) return fail("Failed to download model: " + text);
    }
    if (t.fd >= 0) drop_partial();
    return fail("Model download failed: " + text);
  }
  // An empty body never reached the write callback.
  if (!t.head_seen && !t.begin_body()) {
    if (token->is_cancelled()) return std::nullopt;
    if (t.fd >= 0) drop_partial();
    return fail(*t.failure);
  }
  // A plain string comparison, so the catalogue's hash must use the letter case that to_hex
  // produces. An empty body is checked too, against the digest of zero bytes.
  if (crypto::to_hex(t.digest.finish()) != entry->sha256) {
    drop_partial();
    return fail("Model hash mismatch; download canceled.");
  }
  // On disk before the rename, so a crash never leaves a short "ready" model.
  if (::fsync(t.fd) != 0) {
    std::string text = core::os_error_text(errno);
    drop_partial();
    return fail("Failed to finalize model: " + text);
  }
  ::close(t.fd);
  // Keeps the destructor from closing the number again after another thread may have been given
  // it.
  t.fd = -1;
  {
    std::lock_guard lock(models.dictation->partial_files);
    // The last point where a cancel stops the model from appearing. One that comes after the
    // rename finds the file in place, and the refresh in cancel_download then answers from the
    // disk.
    if (token->is_cancelled()) return std::nullopt;
    std::filesystem::rename(*partial, *final_path, ec);
    if (ec) {
      remove_quietly(*partial);
      return fail("Failed to move model into place: " + core::os_error_text(ec));
    }
  }
  (void)sync_folder(*folder);
  return ready_status(id, *final_path);
}

void run_download(const std::shared_ptr<const DictationModels>& models, const std::string& id,
                  const std::shared_ptr<core::CancellationToken>& token) {
  auto outcome = fetch(*models, id, token);
  if (!outcome) return;
  // Only the current download may store its outcome and clear the slot.
  bool mine = models->dictation->state.with([&](DictationState& s) {
    if (!s.download || s.download->cancel != token) return false;
    s.model_status = *outcome;
    s.download.reset();
    return true;
  });
  if (mine) models->emit_status(*outcome);
}

// Takes the running download out of the state and raises its flag; after
// this the task touches no file.
std::optional<DownloadBookkeeping> take_download(Dictation& d, const std::optional<std::string>& other_than,
                                                 const std::function<void(DictationState&)>& also) {
  auto taken = d.state.with([&](DictationState& s) -> std::optional<DownloadBookkeeping> {
    std::optional<DownloadBookkeeping> out;
    // With other_than set, a download of that model is spared; without it, whichever one is
    // running is taken.
    if (s.download && (!other_than || s.download->model_id != *other_than)) {
      out = std::move(s.download);
      s.download.reset();
    }
    // Runs in the same critical section, so no other caller can fill the slot between emptying it
    // and storing a new download.
    if (also) also(s);
    return out;
  });
  if (taken) {
    // Waits for a chunk being written, but with the state's lock already released, so others can
    // use the state meanwhile.
    std::lock_guard lock(d.partial_files);
    taken->cancel->cancel();
  }
  return taken;
}

}  // namespace

Result<DictationModelStatus> download_model(const std::shared_ptr<const DictationModels>& models,
                                            const std::string& id) {
  auto current = TRY(models->refresh_status(id));
  if (current.state == DictationModelState::Ready || current.state == DictationModelState::Downloading)
    return current;
  auto token = std::make_shared<core::CancellationToken>();
  auto& d = *models->dictation;
  bool started = false;
  take_download(d, id, [&](DictationState& s) {
    // A download of this model that began meanwhile keeps running alone.
    if (s.download) return;
    s.download = DownloadBookkeeping{.model_id = id, .cancel = token, .progress = {}};
    s.model_status = downloading_status(id, {});
    started = true;
  });
  auto status = TRY(models->refresh_status(id));
  if (!started) return status;
  models->emit_status(status);
  // Counted before the spawn, so a wait that begins now already sees the task.
  d.task_started();
  core::spawn_detached("dictation download", [models, id, token] {
    run_download(models, id, token);
    models->dictation->task_ended();
  });
  return models->refresh_status(id);
}

Result<DictationModelStatus> cancel_download(const DictationModels& models, const std::string& id) {
  // Missing is only provisional: the refresh below looks at the disk, so a model that is already
  // complete answers Ready.
  take_download(*models.dictation, std::nullopt,
                [&](DictationState& s) { s.model_status = missing_status(id); });
  auto folder = TRY(models.dir());
  if (auto partial = model_temp_path(*models.catalogue, folder, id)) remove_quietly(*partial);
  auto status = TRY(models.refresh_status(id));
  models.emit_status(status);
  return status;
}

void abort_download(const DictationModels& models) {
  auto taken = take_download(*models.dictation, std::nullopt, {});
  if (!taken) return;
  auto folder = models.dir();
  if (!folder) return;
  // The caller names no model, so the path comes from the bookkeeping just taken. No event goes
  // out.
  if (auto partial = model_temp_path(*models.catalogue, *folder, taken->model_id)) remove_quietly(*partial);
}

}  // namespace tolvex::dictation
