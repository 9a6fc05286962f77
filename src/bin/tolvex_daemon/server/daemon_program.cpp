#include "bin/tolvex_daemon/server/daemon_program.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <thread>

#include "bin/tolvex_daemon/server/claude_pty_manager.h"
#include "bin/tolvex_daemon/server/claude_pty_methods.h"
#include "bin/tolvex_daemon/server/core_methods.h"
#include "bin/tolvex_daemon/server/daemon_config.h"
#include "bin/tolvex_daemon/server/daemon_events.h"
#include "bin/tolvex_daemon/server/daemon_state.h"
#include "bin/tolvex_daemon/server/method_table.h"
#include "bin/tolvex_daemon/server/rpc_server.h"
#include "bin/tolvex_daemon/server/web/runtime.h"
#include "bin/tolvex_daemon/server/web_methods.h"
#include "command_registry/binder.h"
#include "core/env.h"
#include "core/fd.h"
#include "core/log.h"
#include "core/process_supervisor.h"
#include "core/scheduler.h"
#include "program/commands.h"
#include "state/app_state.h"
#include "storage/instance_lock.h"

namespace tolvex::daemon {

namespace {

sigset_t exit_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  // The terminal it runs in closed: the same ending, with its shutdown steps.
  sigaddset(&set, SIGHUP);
  return set;
}

// Whether this thread has the exit signals blocked, so that a signalfd
// receives them.
bool exit_signals_blocked() {
  sigset_t current;
  if (pthread_sigmask(SIG_BLOCK, nullptr, &current) != 0) return false;
  return sigismember(&current, SIGTERM) == 1 && sigismember(&current, SIGINT) == 1 &&
         sigismember(&current, SIGHUP) == 1;
}

// Waits on a thread of its own for SIGTERM, SIGINT or SIGHUP, or until it is let go.
class SignalWatch {
 public:
  explicit SignalWatch(std::function<void(int)> on_signal) {
    auto set = exit_signals();
    signals_ = core::UniqueFd(::signalfd(-1, &set, SFD_CLOEXEC));
    wake_ = core::UniqueFd(::eventfd(0, EFD_CLOEXEC));
    if (!signals_ || !wake_) return;
    thread_ = std::thread([this, on_signal = std::move(on_signal)] {
      pollfd fds[2] = {{signals_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
      while (true) {
        if (::poll(fds, 2, -1) < 0) {
          if (errno == EINTR) continue;
          return;
        }
        if (fds[1].revents) return;
        if (fds[0].revents) {
          signalfd_siginfo info{};
          if (::read(signals_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            on_signal(static_cast<int>(info.ssi_signo));
            return;
          }
        }
      }
    });
  }
  ~SignalWatch() {
    if (thread_.joinable()) {
      std::uint64_t one = 1;
      (void)!::write(wake_.get(), &one, sizeof one);
      thread_.join();
    }
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  core::UniqueFd signals_;
  core::UniqueFd wake_;
  std::thread thread_;
};

// One program per data folder: two would each hold their own copy of the
// workspaces and settings and overwrite each other's files. Only the daemon
// that the desktop program holding the folder started itself shares it.
using storage::instance_record_value;
using storage::kStartedByWindowVariable;

std::string folder_in_use(const std::filesystem::path& data_dir, std::string_view record, bool folder_held) {
  auto pid = instance_record_value(record, "pid").value_or("unknown");
  if (!folder_held)
    return fmt::format("tolvex_daemon: the data folder {} is in use by another tolvex_daemon (started by the tolvex "
                       "window). Stop that one, or give this one another --data-dir.",
                       data_dir.string());
  if (instance_record_value(record, "program") == "tolvex")
    return fmt::format("tolvex_daemon: the data folder {} is in use by the tolvex window (process {}). Quit it, let "
                       "the window start its daemon itself, or give this one another --data-dir.",
                       data_dir.string(), pid);
  auto listen = instance_record_value(record, "listen");
  return fmt::format(
      "tolvex_daemon: the data folder {} is in use by another tolvex_daemon (process {}, {}). Stop that one, or "
      "give this one another --data-dir.",
      data_dir.string(), pid, listen ? "listening on " + *listen : std::string("not listening yet"));
}

// Whether the window that holds the folder started this daemon itself: it
// named itself in the daemon's environment, it started this daemon (the
// parent of the daemon's supervisor), and
// it is the holder its record names.
bool started_by_the_holding_window(const std::filesystem::path& lock_path, std::string_view record) {
  auto named = env::get(kStartedByWindowVariable);
  auto holder = instance_record_value(record, "pid");
  return named && holder && *named == *holder && *holder == std::to_string(process::program_parent_pid()) &&
         instance_record_value(record, "program") == "tolvex" &&
         storage::InstanceLock::held(lock_path, storage::LockParts::Folder);
}

}  // namespace

void block_exit_signals() {
  auto set = exit_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

struct DaemonProgram::Parts {
  std::optional<DaemonConfig> config;
  program::ProgramSteps steps;
  // Declared first, so it stops last: everything below may hold its tasks.
  std::unique_ptr<core::Scheduler> scheduler = std::make_unique<core::Scheduler>();
  std::shared_ptr<DaemonEventHub> hub = std::make_shared<DaemonEventHub>();
  std::shared_ptr<ClaudePtyConnectionRouter> router = std::make_shared<ClaudePtyConnectionRouter>();
  std::shared_ptr<DaemonEventSink> sink;
  std::shared_ptr<MethodBindings> methods = std::make_shared<MethodBindings>();
  std::shared_ptr<ClaudePtyManager> claude_pty;
  std::unique_ptr<DaemonServer> server;
  // Held from setup() to the end, after the server and the state are gone.
  std::optional<storage::InstanceLock> instance;
  program::ProgramContext context;
  std::shared_ptr<DaemonState> state;
};

DaemonProgram::DaemonProgram() : parts_(std::make_unique<Parts>()) {}

DaemonProgram::~DaemonProgram() {
  auto& p = *parts_;
  // The server first (its handlers use the state), then what the steps
  // started, then the scheduler's thread. The web service's sockets belong
  // to the server's context: let go of them before it goes.
  p.server->stop();
  if (p.state) p.state->web_service.with([](WebServiceRuntime& web) { web::release_web_service(web); });
  p.server.reset();
  p.context.keep_alive.clear();
  p.scheduler->stop();
}

std::unique_ptr<DaemonProgram> DaemonProgram::create(DaemonConfig config, program::ProgramSteps steps) {
  std::unique_ptr<DaemonProgram> program(new DaemonProgram());
  auto& p = *program->parts_;
  p.config = std::move(config);
  p.steps = std::move(steps);
  p.sink = std::make_shared<DaemonEventSink>(p.hub, p.router);
  p.claude_pty = ClaudePtyManager::create(claude_pty_sink(p.sink));
  ServerHooks hooks;
  hooks.detach_connection = [weak = std::weak_ptr(p.claude_pty)](const std::string& id) {
    if (auto manager = weak.lock()) manager->detach_connection(id);
  };
  p.server = std::make_unique<DaemonServer>(*p.config, p.methods, p.hub, p.router, std::move(hooks));
  p.context.kind = program::ProgramKind::Daemon;
  p.context.data_dir = p.config->data_dir;
  p.context.scheduler = p.scheduler.get();
  p.context.sink = p.sink;
  p.context.emitter = std::make_shared<DaemonFrontendEmitter>(p.sink);
  p.context.codex_client_version = std::string(kClientVersion);
  p.context.codex_restart_client_version = std::string(kReleaseClientVersion);
  return program;
}

Status DaemonProgram::setup() {
  auto& p = *parts_;
  auto lock_path = p.config->data_dir / storage::kInstanceLockName;
  auto claimed = TRY(storage::InstanceLock::try_claim(lock_path, storage::LockParts::Both));
  // The window's own daemon holds the daemon's part only and leaves the
  // window's record as it is.
  bool guest = false;
  if (!claimed) {
    auto record = storage::read_instance_record(lock_path);
    if (started_by_the_holding_window(lock_path, record)) {
      claimed = TRY(storage::InstanceLock::try_claim(lock_path, storage::LockParts::Daemon));
      guest = true;
    }
    if (!claimed)
      return Err(folder_in_use(p.config->data_dir, record,
                               storage::InstanceLock::held(lock_path, storage::LockParts::Folder)));
  }
  p.instance = std::move(*claimed);
  process::keep_supervision_records(p.config->data_dir);
  std::string pid_line = fmt::format("pid={}\nprogram=tolvex_daemon\n", ::getpid());
  if (!guest)
    if (auto noted = p.instance->record(pid_line); !noted) log::warn("[daemon] {}", noted.error());
  TRY(p.server->bind());
  // Port 0 asked the system for one: from here on the address is the bound one.
  if (auto colon = p.config->listen.rfind(':'); colon != std::string::npos)
    p.config->listen = p.config->listen.substr(0, colon + 1) + std::to_string(p.server->port());
  if (!guest)
    if (auto noted = p.instance->record(pid_line + "listen=" + p.config->listen + "\n"); !noted)
      log::warn("[daemon] {}", noted.error());
  TRY(program::run_startup(p.steps, p.context));
  p.state = std::make_shared<DaemonState>(p.context.state, *p.config, p.sink);
  p.state->claude_pty = p.claude_pty;
  // A workspace removal closes the remote Claude terminals too, under their
  // lifecycle gate, so no terminal opens for it meanwhile.
  p.context.begin_terminal_removal = [state = p.state]() -> std::shared_ptr<void> {
    struct Held {
      std::shared_ptr<DaemonState> state;
      std::unique_lock<std::shared_mutex> lock;
    };
    auto held = std::make_shared<Held>();
    held->state = state;
    held->lock = state->begin_claude_pty_removal_lifecycle();
    return held;
  };
  p.context.close_workspace_terminals = [weak = std::weak_ptr(p.claude_pty)](const std::string& workspace_id) {
    return run_claude_pty_blocking([&]() -> Status {
      if (auto manager = weak.lock()) manager->close_workspace(workspace_id);
      return {};
    });
  };
  // The web service takes the saved port (0: its default) for its next start.
  p.context.settings_saved = [weak = std::weak_ptr(p.state)](const types::AppSettings& saved) {
    if (auto state = weak.lock())
      state->web_service.with([&](WebServiceRuntime& web) {
        web.configured_port = saved.web_service_port == 0 ? kDefaultWebServicePort : saved.web_service_port;
      });
  };
  p.state->web_service.with([&](WebServiceRuntime& web) {
    web.io = &p.server->io_context();
    web.open_link = p.server->local_link_opener();
    web.open_call_link = p.server->local_link_opener(DaemonServer::LinkUse::CallsOnly);
  });
  p.context.web_service =
      std::make_shared<const remote_backend::WebServiceControl>(daemon_web_service_control(p.state));
  command_registry::Binder binder;
  auto registered = program::register_backend_commands(binder, p.context);
  if (registered) registered = register_daemon_methods(*p.methods, binder, p.state);
  if (!registered) return Errf("tolvex_daemon: {}", registered.error());
  return {};
}

int DaemonProgram::run() {
  auto& p = *parts_;
  std::optional<SignalWatch> watch;
  if (exit_signals_blocked()) {
    watch.emplace([this](int signal) {
      log::info("[daemon] signal {}: stopping", signal);
      stop();
    });
  }
  p.server->run();
  watch.reset();
  // New clients are refused from here on; the exit steps end what the daemon
  // started and write the ledger.
  program::run_exit_steps(p.steps.exit, p.context, program::force_runtime_cleanup_on_exit(p.context));
  return 0;
}

void DaemonProgram::stop() { parts_->server->stop(); }

DaemonServer& DaemonProgram::server() { return *parts_->server; }
const std::string& DaemonProgram::listen_address() const { return parts_->config->listen; }
const std::shared_ptr<DaemonState>& DaemonProgram::state() const { return parts_->state; }
const program::ProgramContext& DaemonProgram::context() const { return parts_->context; }

}  // namespace tolvex::daemon
