/*
 * Runs the Codex CLI's login command as a child process for a workspace and answers with its
 * output. The child is spawned first and then registered under the workspace id, because a cancel
 * needs its identity to signal it. Two detached threads read its pipes while the login thread
 * waits for the exit. Logins and cancels meet in a map guarded by a mutex, and an atomic flag
 * tells the waiting thread that the child was killed on purpose.
 */
#include "codex_commands/login.h"

#include <csignal>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <nlohmann/json.hpp>

#include "agent_cli/codex_launch.h"
#include "codex/args.h"
#include "codex/home.h"
#include "core/channel.h"
#include "core/executor.h"
#include "core/process.h"
#include "core/unicode.h"
#include "workspaces/workspaces_core.h"

namespace tolvex::codex_commands {

using nlohmann::json;

namespace {

constexpr core::NamedTimeout kLoginTimeout{"codex_commands.login", std::chrono::seconds(120)};
// After the child ended, how long its pipes may stay open (a helper it left
// behind holding them) before the login answers with what was read.
constexpr core::NamedTimeout kLoginDrain{"codex_commands.login_drain", std::chrono::seconds(5)};
// Limits the output of a successful login. It counts Unicode scalars, not bytes, so a multi-byte
// character is not cut in half.
constexpr std::size_t kMaxOutputScalars = 4000;

// Reads the pipe to its end on a thread of its own; the bytes arrive on the
// channel (a read error ends the reading with what was read).
std::shared_ptr<core::Channel<std::string>> collect(core::UniqueFd fd) {
  auto out = core::Channel<std::string>::make();
  // The reader owns the descriptor and shares the channel, so it can outlive the login when a pipe
  // stays open past the drain limit.
  core::spawn_detached("codex-login-reader", [out, fd = std::make_shared<core::UniqueFd>(std::move(fd))] {
    std::string bytes;
    char buffer[8192];
    while (fd->valid()) {
      ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
      // A read interrupted by a signal is not the end of the pipe, so it is tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    (void)out->try_send(std::move(bytes));
  });
  return out;
}

// The reader sends its bytes as one message once reading has ended, so one receive is enough. If
// none arrives by the deadline the result is an empty string.
std::string collected(const std::shared_ptr<core::Channel<std::string>>& from, core::Deadline deadline) {
  auto bytes = from->receive(deadline);
  return bytes ? std::move(*bytes) : std::string();
}

}  // namespace

// Shared between the login thread and a cancelling one. child is set before start() publishes the
// object under the mutex and is not written afterwards; cancelled can change at any time, hence
// the atomic.
struct LoginCancels::Login {
  std::atomic<bool> cancelled{false};
  process::ProcessIdentity child;

  void cancel() {
    // The flag first: the login reads it once the child has ended.
    cancelled.store(true, std::memory_order_release);
    (void)process::signal_if_same_process(child, SIGKILL, /*group=*/true);
  }
};

// A second login for a workspace replaces the first and kills its child. The swap happens under
// the lock, the kill after it, so the mutex is not held while signalling.
void LoginCancels::start(const std::string& workspace_id, const std::shared_ptr<Login>& login) {
  std::shared_ptr<Login> previous;
  {
    std::lock_guard lock(mutex_);
    auto& slot = logins_[workspace_id];
    previous = std::exchange(slot, login);
  }
  if (previous) previous->cancel();
}

void LoginCancels::finish(const std::string& workspace_id, const std::shared_ptr<Login>& login) {
  std::lock_guard lock(mutex_);
  // A newer login of the workspace keeps its own entry.
  if (auto it = logins_.find(workspace_id); it != logins_.end() && it->second == login) logins_.erase(it);
}

// Removes the entry under the lock, so a repeated cancel returns false. True means a registered
// login was found and cancelled, not that its child has already ended.
bool LoginCancels::cancel(const std::string& workspace_id) {
  std::shared_ptr<Login> login;
  {
    std::lock_guard lock(mutex_);
    auto it = logins_.find(workspace_id);
    if (it == logins_.end()) return false;
    login = std::move(it->second);
    logins_.erase(it);
  }
  login->cancel();
  return true;
}

// Bytes are first turned into valid UTF-8, which JSON text requires. On failure stderr is the
// detail, or stdout if stderr is blank. On success "a" and "b" give "a\nb", while one blank stream
// leaves the other without an extra line break.
Result<json> login_answer(bool success, std::string_view stdout_bytes, std::string_view stderr_bytes) {
  auto out_text = unicode::to_valid_utf8(stdout_bytes);
  auto err_text = unicode::to_valid_utf8(stderr_bytes);
  std::string out(unicode::trim(out_text));
  std::string err(unicode::trim(err_text));
  const std::string& detail = err.empty() ? out : err;
  if (!success) return Err(detail.empty() ? std::string("Codex login failed.") : "Codex login failed: " + detail);
  std::string combined = !out.empty() && !err.empty() ? out + "\n" + err : (out.empty() ? err : out);
  return json{{"output", std::string(unicode::truncate_scalars(combined, kMaxOutputScalars))}};
}

Result<json> codex_login_core(const codex_threads::CodexSessionService& service, LoginCancels& cancels,
                              const std::string& workspace_id) {
  auto found = TRY(workspaces::resolve_workspace_and_parent(service.workspaces(), workspace_id));
  auto settings = service.settings();
  const auto* parent = found.parent ? &*found.parent : nullptr;

  // A workspace setting of only spaces counts as unset and falls back to the general one.
  auto bin = unicode::trimmed_or_none(found.entry.codex_bin) ? found.entry.codex_bin : settings.codex_bin;
  auto args = codex::args::resolve_workspace_codex_args(found.entry, parent, &settings);
  auto home = codex::home::resolve_workspace_codex_home(found.entry, found.parent ? &*found.parent : nullptr);
  if (!home) home = codex::home::resolve_default_codex_home();

  auto options = agent_cli::build_codex_command_with_bin(bin);
  if (home) {
    // Starts from this process's environment, so that setting CODEX_HOME adds to what the child
    // sees instead of replacing it.
    if (!options.env) options.env = env::snapshot();
    (*options.env)["CODEX_HOME"] = home->string();
  }
  // The configured arguments go before the "login" subcommand, which has to be added last.
  for (auto& word : TRY(codex::args::parse_codex_args(args))) options.argv.push_back(std::move(word));
  options.argv.push_back("login");
  // The child reads end of file at once instead of waiting for input nobody can type.
  options.stdin_mode = process::Stdio::Null;
  options.stdout_mode = process::Stdio::Pipe;
  options.stderr_mode = process::Stdio::Pipe;

  auto child = TRY(process::Child::spawn(std::move(options)));
  auto login = std::make_shared<LoginCancels::Login>();
  login->child = child->identity();
  cancels.start(workspace_id, login);
  // Both readers start before the wait: a child that fills a pipe nobody reads would block and not
  // exit.
  auto out = collect(child->take_stdout());
  auto err = collect(child->take_stderr());

  auto status = child->wait(core::Deadline::after(kLoginTimeout.get()));
  // Done on a timeout too, so no entry for an ended login stays in the map.
  cancels.finish(workspace_id, login);
  if (!status) {
    child->kill();
    return Err("Codex login timed out.");
  }
  // A cancelled child ends by a signal and looks like a failed login; the flag tells the two
  // apart.
  if (login->cancelled.load(std::memory_order_acquire)) return Err("Codex login canceled.");
  // Both pipes share this one deadline, so draining takes at most 5 seconds together, not 5 for
  // each.
  auto drain = core::Deadline::after(kLoginDrain.get());
  auto stdout_bytes = collected(out, drain);
  auto stderr_bytes = collected(err, drain);
  return login_answer(status->success(), stdout_bytes, stderr_bytes);
}

}  // namespace tolvex::codex_commands
