/*
 * Runs one command at a time per workspace in a console terminal and keeps a record of how it
 * went. A start plans a script, stores it in a private file, opens the terminal and makes it run
 * the file; a detached thread then waits for the process and records its end. Start, stop, exit
 * mark and that thread take the workspace's lock before they change the run, and the start time in
 * the record tells one run from the next. Each change of the record is followed by an event when
 * there is an emitter, and the end of a run by a second one.
 */
#include "runtime_log/run_console.h"

#include <sys/stat.h>

#include <chrono>
#include <set>
#include <thread>
#include <system_error>

#include "core/crypto.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "event_sink/event_sink.h"

namespace tolvex::runtime_log {

namespace fs = std::filesystem;

std::uint64_t now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 would give a negative count, which the unsigned result would turn into
  // a huge time.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Only finds or creates the mutex; the caller locks it. Callers keep the shared pointer in a
// variable declared before the guard, so the mutex outlives the guard. locks_mutex_ covers just
// the lookup, so a long start in one workspace doesn't hold up another.
std::shared_ptr<std::mutex> RunConsoles::workspace_lock(const std::string& workspace_id) {
  std::lock_guard lock(locks_mutex_);
  auto& slot = locks_[workspace_id];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

namespace {

// The id is the same for each run, so a workspace has one console terminal and a new run has to
// close the previous one before opening its own.
constexpr std::string_view kConsoleId = event_sink::kRuntimeConsoleTerminalId;

// An unset remote_mode callback counts as local.
bool remote(const RunConsoleDeps& deps) { return deps.terminal_env.remote_mode && deps.terminal_env.remote_mode(); }

Status refuse_remote(const RunConsoleDeps& deps, std::string_view command) {
  if (remote(deps)) return Errf("{} is not supported in remote mode yet.", command);
  // The commands dereference both pointers without further tests, so this check has to come before
  // any use of them.
  if (!deps.consoles || !deps.terminals) return Err("the application state is not loaded");
  return {};
}

// Leaves the status at its default; the callers set it. Everything about an earlier run, such as
// its exit code or error, is absent.
RuntimeSessionRecord fresh_record(const std::string& workspace_id, std::uint64_t now) {
  return RuntimeSessionRecord{.workspace_id = workspace_id, .terminal_id = std::string(kConsoleId), .started_at_ms = now};
}

// One read-modify-write of the workspace's record, then its event.
template <class Change>
RuntimeSessionRecord update(const RunConsoleDeps& deps, const std::string& workspace_id, Change change) {
  // `change` gets the stored record, or none, and runs inside the access to the map, so it must
  // not go to the records itself. The copy it returns is stored and used for the event.
  auto snapshot = deps.consoles->records.with([&](auto& map) {
    auto it = map.find(workspace_id);
    std::optional<RuntimeSessionRecord> current;
    if (it != map.end()) current = it->second;
    RuntimeSessionRecord next = change(current);
    map[workspace_id] = next;
    return next;
  });
  // Sent once the access to the map is over. A failure to send is ignored, because the stored
  // record is what counts.
  if (deps.emitter) (void)event_sink::emit_record(*deps.emitter, kStatusChangedEvent, snapshot);
  return snapshot;
}

void emit_exited(const RunConsoleDeps& deps, const RuntimeSessionRecord& snapshot) {
  if (deps.emitter) (void)event_sink::emit_record(*deps.emitter, kSessionExitedEvent, snapshot);
}

// An unset callback and an unknown workspace end in the same error.
Result<std::string> workspace_path(const RunConsoleDeps& deps, const std::string& workspace_id) {
  auto path = deps.terminal_env.workspace_path ? deps.terminal_env.workspace_path(workspace_id) : std::nullopt;
  if (!path) return Errf("Workspace not found: {}", workspace_id);
  return *path;
}

void remove_previous_script(const RunConsoleDeps& deps, const std::string& workspace_id) {
  // The entry is taken out of the map first and the file deleted afterwards. Without an entry
  // nothing happens, and a failed delete is ignored.
  auto old = deps.consoles->scripts.with([&](auto& map) {
    std::optional<fs::path> out;
    if (auto it = map.find(workspace_id); it != map.end()) {
      out = it->second;
      map.erase(it);
    }
    return out;
  });
  std::error_code ec;
  if (old) fs::remove(*old, ec);
}

// Writes the script to a file of its own (0600, in a 0700 folder) and
// answers the line that runs it.
Result<std::string> stage_script(const RunConsoleDeps& deps, const std::string& workspace_id, const std::string& script) {
  std::error_code ec;
  fs::create_directories(deps.scripts_dir, ec);
  if (ec) return Errf("Failed to prepare run script folder: {}", core::os_error_text(ec));
  // Set explicitly, because create_directories leaves the mode of an existing folder as it is.
  if (::chmod(deps.scripts_dir.c_str(), 0700) != 0) return Errf("Failed to prepare run script folder: {}", core::os_error_text(errno));
  // A new name for each run, so that writing it can't change a script a shell is still reading.
  auto file = deps.scripts_dir / (crypto::uuid_v4() + ".sh");
  // The script's own status is the run's, so its end tells it even when no
  // marker line is ever printed (a command that exits the script first).
  TRY(core::replace_file_atomically(file, script + "\nexit \"${TOLVEX_RUN_EXIT_CODE:-0}\"\n",
                                    {.new_file_mode = 0600, .force_mode = true}));
  deps.consoles->scripts.with([&](auto& map) {
    map[workspace_id] = file;
    // What an earlier run of the program left goes too; the other
    // workspaces' current scripts stay.
    std::set<fs::path> current;
    // Collected after the new file was entered in the map; otherwise the sweep below would delete
    // the script just written.
    for (const auto& [id, path] : map) current.insert(path);
    std::error_code list_error;
    for (const auto& entry : fs::directory_iterator(deps.scripts_dir, list_error)) {
      std::error_code remove_error;
      if (!current.contains(entry.path())) fs::remove(entry.path(), remove_error);
    }
  });
  // In place of the terminal's shell: the terminal's own process is the run.
  return "exec /bin/sh " + shell_quote(file.string()) + "\n";
}

// Quotes whatever it is given, plain text too, unlike shell_quote: ./cmd/api becomes './cmd/api'.
std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What a start needs to know before it touches the terminal. `preview` is the command as shown to
// the user and `script` the text the shell runs; a typed command has neither profile nor stack.
struct Plan {
  std::string preview;
  std::optional<std::string> profile_id;
  std::optional<std::string> detected_stack;
  std::string script;
};

// Reads the folder anew at each start, so a profile that was on offer earlier can be gone by now,
// which is an error that lists those found.
Result<Plan> plan_detected(const RunConsoleDeps& deps, const std::string& workspace_id,
                           std::optional<RuntimeProfileId> requested) {
  auto path = TRY(workspace_path(deps, workspace_id));
  auto entries = TRY(list_workspace_root_entries(path));
  auto profiles = detect_runtime_profiles(path, entries);
  if (profiles.empty())
    return Err("No runnable profile detected. Expected one of: pom.xml/build.gradle*, package.json scripts(dev/start), "
               "manage.py/main.py/app.py, go.mod/main.go/cmd/*.");
  // Points into `profiles`, which therefore has to stay unchanged while `chosen` is used.
  const RuntimeProfileDescriptor* chosen = &profiles.front();
  if (requested) {
    chosen = nullptr;
    for (const auto& p : profiles)
      if (p.id == as_str(*requested)) {
        chosen = &p;
        break;
      }
    if (!chosen) {
      std::string ids;
      for (const auto& p : profiles) ids += (ids.empty() ? "" : ", ") + p.id;
      return Errf("Requested runtime profile `{}` is not available. Detected: {}.", as_str(*requested), ids);
    }
  }
  Plan plan{.preview = chosen->default_command, .profile_id = chosen->id, .detected_stack = chosen->detected_stack};
  auto id = profile_id_from_str(chosen->id);
  if (!id) return Errf("Unknown runtime profile id: {}", chosen->id);
  const auto& command = chosen->default_command;
  std::string hint(resolve_profile_dependency_hint(*id));
  switch (*id) {
    case RuntimeProfileId::JavaMaven:
    case RuntimeProfileId::JavaGradle:
      // These are the entries the profile was detected from, so the launcher is the one whose
      // command is the preview.
      if (auto launcher = detect_java_launcher(entries))
        plan.script = build_detected_run_script(*launcher);
      else
        plan.script = build_shell_run_script(command, "detected runtime profile", std::nullopt, hint);
      break;
    case RuntimeProfileId::NodeDev:
    case RuntimeProfileId::NodeStart:
    case RuntimeProfileId::GoRun: {
      auto program = command_program(command);
      // Only a bare name is looked up on PATH; a program given as a path gets no check.
      if (program && program->find_first_of("/\\") != std::string::npos) program.reset();
      // A folder name under cmd/ is the project's, not ours to let the shell read.
      std::optional<std::string> run_line;
      constexpr std::string_view kGoCandidate = "go run ./cmd/";
      // substr(7) skips "go run " and leaves the path to be quoted: "go run ./cmd/my app" runs as
      // go run './cmd/my app'. Unquoted, the shell would split the path at the space. The preview
      // keeps the unquoted form.
      if (*id == RuntimeProfileId::GoRun && command.starts_with(kGoCandidate))
        run_line = "go run " + single_quoted(std::string_view(command).substr(7));
      plan.script = build_shell_run_script(command, "detected runtime profile", program, hint, run_line);
      break;
    }
    case RuntimeProfileId::PythonMain:
      plan.script = build_python_profile_script(command);
      break;
  }
  return plan;
}

// Ends the run as its status says: the record, then the console's terminal.
// The caller holds the workspace's lock.
RuntimeSessionRecord end_run(const RunConsoleDeps& deps, const std::string& workspace_id, std::int32_t exit_code) {
  (void)terminal::terminal_close(*deps.terminals, workspace_id, std::string(kConsoleId));
  // Used twice when there is no record: it's then both the start and the stop time, so the run
  // lasts 0 ms.
  const auto now = now_ms();
  auto snapshot = update(deps, workspace_id, [&](const std::optional<RuntimeSessionRecord>& current) {
    auto r = current.value_or(fresh_record(workspace_id, now));
    // Code 0 gives "stopped" and clears an earlier error; any other gives "failed" with a message,
    // such as "Process exited with code 127."
    r.status = exit_code == 0 ? "stopped" : "failed";
    r.stopped_at_ms = current ? now_ms() : now;
    r.exit_code = exit_code;
    if (exit_code == 0)
      r.error.reset();
    else
      r.error = "Process exited with code " + std::to_string(exit_code) + ".";
    return r;
  });
  emit_exited(deps, snapshot);
  return snapshot;
}

// These two states are final for a run; only a new start, a stop or an exit mark without a start
// time still changes such a record.
bool ended(const RuntimeSessionRecord& r) { return r.status == "stopped" || r.status == "failed"; }

// Answers a copy, which may be out of date unless the caller holds the workspace's lock.
std::optional<RuntimeSessionRecord> record_of(const RunConsoleDeps& deps, const std::string& workspace_id) {
  return deps.consoles->records.with([&](auto& map) -> std::optional<RuntimeSessionRecord> {
    auto it = map.find(workspace_id);
    if (it == map.end()) return std::nullopt;
    return it->second;
  });
}

// Waits for the run's process (the console's terminal) to end by itself and
// ends the run started at `started_at_ms` with its status, marker or not. A
// terminal we closed (a stop, a newer run, the exit) is left to its closer.
void watch_run(const RunConsoleDeps& deps, const std::string& workspace_id, std::uint64_t started_at_ms) {
  // Also when it has already ended: the entry stays until the terminal is closed.
  const auto key = terminal::terminal_key(workspace_id, std::string(kConsoleId));
  // Takes a share in the session, so that it lives on while the thread waits even if the terminal
  // is closed and its entry removed.
  auto session = deps.terminals->sessions.with([&](auto& map) -> std::shared_ptr<terminal::TerminalSession> {
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
  });
  if (!session) return;
  process::Child* child = nullptr;
  {
    std::lock_guard lock(session->child_mutex);
    child = session->child.get();
  }
  if (!child) return;
  // The thread outlives this call, so it holds everything by value. The session goes along because
  // `child` is a bare pointer to what the session owns.
  std::thread([deps, workspace_id, started_at_ms, session = std::move(session), child] {
    // Blocks until the process ends, with no lock held, so a stop can come in meanwhile.
    auto status = child->wait();
    if (!status || !session->lifecycle->events_enabled) return;
    // What the run printed last is still in the terminal: let its reader take
    // it to the page before the close silences the terminal. A process the
    // run left behind may hold the terminal open: then only for a while.
    const auto drain_until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // This wait of at most two seconds comes before the workspace's lock is taken, so it doesn't
    // hold up a stop or a new start.
    while (session->lifecycle->alive && std::chrono::steady_clock::now() < drain_until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A shell reports a child ended by a signal as 128 and its number.
    std::int32_t code = status->code >= 0 ? status->code : 128 + status->signal;
    auto lock = deps.consoles->workspace_lock(workspace_id);
    std::lock_guard held(*lock);
    // Read again under the lock, since a stop, an exit mark or a new start may have come first.
    // The record must still be of the run this thread was started for: if that began at 1000 and
    // the record now says 2000, the newer run is left alone.
    auto current = record_of(deps, workspace_id);
    if (!current || current->started_at_ms != started_at_ms || ended(*current) || current->status == "stopping") return;
    (void)end_run(deps, workspace_id, code);
  }).detach();
}

}  // namespace

// Makes its own test for remote mode because it needs neither the records nor the terminals, and
// takes no lock, as it changes nothing.
Result<std::vector<RuntimeProfileDescriptor>> runtime_log_detect_profiles(const RunConsoleDeps& deps,
                                                                          const std::string& workspace_id) {
  if (remote(deps)) return Err("runtime_log_detect_profiles is not supported in remote mode yet.");
  auto path = TRY(workspace_path(deps, workspace_id));
  auto entries = TRY(list_workspace_root_entries(path));
  return detect_runtime_profiles(path, entries);
}

// On success answers the record in state "running"; the end of the run is reported later by
// events. A second start for the same workspace waits for the lock and then replaces the first
// run.
Result<RuntimeSessionRecord> runtime_log_start(const RunConsoleDeps& deps, const std::string& workspace_id,
                                               const std::optional<std::string>& profile_id,
                                               const std::optional<std::string>& command_override) {
  TRY(refuse_remote(deps, "runtime_log_start"));
  auto lock = deps.consoles->workspace_lock(workspace_id);
  std::lock_guard held(*lock);
  auto typed = unicode::trimmed_or_none(command_override);
  // Resolved even when a command was typed, so an unknown profile id fails the start in either
  // case.
  auto requested = TRY(resolve_requested_profile_id(profile_id));
  Plan plan;
  if (typed) {
    // No program is checked for: a typed command can be any shell text, and the shell itself
    // reports what it can't find.
    plan = Plan{.preview = *typed, .script = build_shell_run_script(*typed, "custom command from console", std::nullopt, std::nullopt)};
  } else {
    plan = TRY(plan_detected(deps, workspace_id, requested));
  }
  const auto start = now_ms();
  // Errors up to here leave the previous run and its record untouched. From here on the record
  // belongs to the new run, and the old terminal and script are given up.
  update(deps, workspace_id, [&](const auto&) {
    auto r = fresh_record(workspace_id, start);
    r.status = "starting";
    r.command_preview = plan.preview;
    r.profile_id = plan.profile_id;
    r.detected_stack = plan.detected_stack;
    return r;
  });
  (void)terminal::terminal_close(*deps.terminals, workspace_id, std::string(kConsoleId));
  remove_previous_script(deps, workspace_id);

  // Gathers the three steps in one status, so that a failure in any of them reaches the code
  // below, which records it, instead of leaving the record at "starting".
  Status ran = [&]() -> Status {
    TRY(terminal::terminal_open(*deps.terminals, deps.terminal_env,
                                {.workspace_id = workspace_id, .terminal_id = std::string(kConsoleId), .cols = 120, .rows = 32}));
    auto line = TRY(stage_script(deps, workspace_id, plan.script));
    return terminal::terminal_write(*deps.terminals, workspace_id, std::string(kConsoleId), line);
  }();
  // Carries the start time, profile and stack over from the stored record and falls back to the
  // plan where it has none. The start time must not change, as the watching thread and the exit
  // marks compare it.
  auto keep = [&](RuntimeSessionRecord r, const std::optional<RuntimeSessionRecord>& current) {
    r.started_at_ms = current && current->started_at_ms ? current->started_at_ms : start;
    r.profile_id = current && current->profile_id ? current->profile_id : plan.profile_id;
    r.detected_stack = current && current->detected_stack ? current->detected_stack : plan.detected_stack;
    return r;
  };
  if (ran) {
    auto running = update(deps, workspace_id, [&](const std::optional<RuntimeSessionRecord>& current) {
      auto r = keep(fresh_record(workspace_id, start), current);
      r.status = "running";
      r.command_preview = plan.preview;
      return r;
    });
    // Started while the workspace's lock is held, so even a command that ends at once is recorded
    // as ended only after this function is done with "running".
    if (running.started_at_ms) watch_run(deps, workspace_id, *running.started_at_ms);
    return running;
  }
  auto failed = update(deps, workspace_id, [&](const std::optional<RuntimeSessionRecord>& current) {
    auto r = keep(fresh_record(workspace_id, start), current);
    r.status = "failed";
    r.command_preview = current && current->command_preview ? current->command_preview : plan.preview;
    r.stopped_at_ms = now_ms();
    r.error = ran.error();
    return r;
  });
  // Listeners that wait for the end of a run hear of one that never got going, too.
  emit_exited(deps, failed);
  return std::unexpected(ran.error());
}

// Closes the console's terminal and records the result. Stopping a workspace that has no terminal
// succeeds, so a repeated stop does no harm.
Result<RuntimeSessionRecord> runtime_log_stop(const RunConsoleDeps& deps, const std::string& workspace_id) {
  TRY(refuse_remote(deps, "runtime_log_stop"));
  auto lock = deps.consoles->workspace_lock(workspace_id);
  std::lock_guard held(*lock);
  const auto now = now_ms();
  // Listeners see "stopping" before the terminal is closed. Without a record one is made, with now
  // as its start time.
  update(deps, workspace_id, [&](const std::optional<RuntimeSessionRecord>& current) {
    auto r = current.value_or(fresh_record(workspace_id, now));
    r.status = "stopping";
    return r;
  });
  // The result is kept rather than returned at once, so the script is removed and the record
  // leaves "stopping" even when the close fails.
  auto closed = terminal::terminal_close(*deps.terminals, workspace_id, std::string(kConsoleId));
  remove_previous_script(deps, workspace_id);
  // Told by the wording of the message: if terminal_close changed that text, a missing terminal
  // would be recorded as a failed stop.
  bool missing = !closed && closed.error().find("Terminal session not found") != std::string::npos;
  auto snapshot = update(deps, workspace_id, [&](const std::optional<RuntimeSessionRecord>& current) {
    auto r = current.value_or(fresh_record(workspace_id, now));
    r.stopped_at_ms = now_ms();
    if (closed || missing) {
      r.status = "stopped";
      // A code already recorded stays: a run that ended with 1 keeps the 1, while one stopped
      // before it had a code gets 130.
      if (!r.exit_code) r.exit_code = 130;
      if (missing) r.error.reset();
    } else {
      r.status = "failed";
      r.error = closed.error();
    }
    return r;
  });
  emit_exited(deps, snapshot);
  // Returned only now, after the failure was recorded and both events were sent.
  if (!closed && !missing) return std::unexpected(closed.error());
  return snapshot;
}

Result<RuntimeSessionRecord> runtime_log_mark_exit(const RunConsoleDeps& deps, const std::string& workspace_id,
                                                   std::int32_t exit_code, std::optional<std::uint64_t> started_at_ms) {
  TRY(refuse_remote(deps, "runtime_log_mark_exit"));
  auto lock = deps.consoles->workspace_lock(workspace_id);
  std::lock_guard held(*lock);
  auto current = record_of(deps, workspace_id);
  // A mark of another run changes nothing; nor does one for a run that has
  // already ended (its process's own end got there first).
  if (current && started_at_ms && current->started_at_ms != started_at_ms) return *current;
  // Without a start time neither this test nor the one above applies, and the exit is recorded
  // over whatever the record holds.
  if (current && started_at_ms && ended(*current)) return *current;
  // Also reached when the workspace has no record; end_run then makes one.
  return end_run(deps, workspace_id, exit_code);
}

// Doesn't take the workspace's lock, so it answers during a start or stop as well and can show
// "starting" or "stopping".
Result<std::optional<RuntimeSessionRecord>> runtime_log_get_session(const RunConsoleDeps& deps,
                                                                    const std::string& workspace_id) {
  TRY(refuse_remote(deps, "runtime_log_get_session"));
  return deps.consoles->records.with([&](auto& map) -> std::optional<RuntimeSessionRecord> {
    auto it = map.find(workspace_id);
    if (it == map.end()) return std::nullopt;
    return it->second;
  });
}

}  // namespace tolvex::runtime_log

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::runtime_log::RuntimeSessionRecord>::schema() {
  using R = tolvex::runtime_log::RuntimeSessionRecord;
  // Workspace, terminal and status are required; the other fields use the default presence, as
  // they are filled in only as a run goes on.
  static const RecordSchema schema = make_record_schema<R>(
      "RuntimeSessionRecord",
      {field<&R::workspace_id>("workspaceId", Presence::Required), field<&R::terminal_id>("terminalId", Presence::Required),
       field<&R::status>("status", Presence::Required), field<&R::command_preview>("commandPreview"),
       field<&R::profile_id>("profileId"), field<&R::detected_stack>("detectedStack"),
       field<&R::started_at_ms>("startedAtMs"), field<&R::stopped_at_ms>("stoppedAtMs"),
       field<&R::exit_code>("exitCode"), field<&R::error>("error")});
  return schema;
}
