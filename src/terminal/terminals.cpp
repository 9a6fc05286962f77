/*
 * Opens, feeds, resizes and ends terminals, each known by its workspace and terminal id joined
 * into one key. An open checks the request, then either hands it to the remote hooks or starts a
 * program under a local pty, enters the session in the registry's map and starts its reader.
 * Writes and resizes look for a live local session first and for a remote lease second. Locks are
 * taken in the order gate, key lock, then session map or a session's own mutex. A session leaves
 * the map before it is killed, so the blocking kill never holds up the map.
 */
#include "terminal/terminals.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "agent_cli/discovery.h"
#include "core/crypto.h"
#include "core/unicode.h"
#include "event_sink/event_sink.h"
#include "types/app_settings.h"

namespace tolvex::terminal {

// Gives every caller with the same key the same mutex for as long as one of them holds the
// pointer. The map keeps only weak references, so a caller must keep the returned pointer until
// after it unlocks; otherwise the next caller would be given a different mutex and both could run
// at once.
std::shared_ptr<std::mutex> TerminalRegistry::open_lock(const std::string& key) {
  std::lock_guard lock(locks_mutex_);
  // The lookup adds an empty entry for an unknown key; it counts as expired, so the sweep below
  // removes it again before the new mutex is entered.
  if (auto held = locks_[key].lock()) return held;
  // Drop the locks nobody holds any more before adding one.
  std::erase_if(locks_, [](const auto& entry) { return entry.second.expired(); });
  auto made = std::make_shared<std::mutex>();
  locks_[key] = made;
  return made;
}

// The match is exact after trimming: " claude " is a Claude terminal, while "Claude" is refused.
Result<TerminalKind> parse_terminal_kind(const std::optional<std::string>& kind) {
  if (!kind) return TerminalKind::Shell;
  auto text = unicode::trim(*kind);
  if (text.empty() || text == "shell") return TerminalKind::Shell;
  if (text == "claude") return TerminalKind::Claude;
  return Err("Unsupported terminal kind");
}

// A blank model is no model for either kind, so a shell request fails only when it really names
// one. The kind must therefore be parsed first.
Result<std::optional<std::string>> parse_claude_terminal_model(TerminalKind kind,
                                                               const std::optional<std::string>& model) {
  auto trimmed = unicode::trimmed_or_none(model);
  if (!trimmed) return std::optional<std::string>();
  if (kind == TerminalKind::Shell) return Err("Shell terminals do not accept a Claude model");
  if (*trimmed != "claude-fable-5" && *trimmed != "claude-opus-5") return Err("Unsupported Claude terminal model");
  return trimmed;
}

namespace {

// The account's login shell from the password database.
std::optional<std::string> account_shell() {
  struct passwd entry;
  struct passwd* found = nullptr;
  // The strings that entry points to live in this buffer, so the shell is copied into a
  // std::string before the function returns.
  std::vector<char> buffer(16384);
  // A user without an entry gives a return of 0 with found left null, so both must be tested.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  if (!found->pw_shell || !*found->pw_shell) return std::nullopt;
  return std::string(found->pw_shell);
}

bool names_utf8(std::string_view value) {
  std::string lower(value);
  // std::tolower is undefined for negative values, hence the unsigned char parameter.
  // "en_US.UTF-8" becomes "en_us.utf-8" and matches.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

std::optional<std::string> env_text(const env::EnvMap& env, const char* name) {
  auto it = env.find(name);
  // A value that is not valid UTF-8 counts as unset, so resolve_locale moves on to the next
  // variable.
  if (it == env.end() || !unicode::is_valid_utf8(it->second)) return std::nullopt;
  return it->second;
}

}  // namespace

// LC_ALL decides whenever it is set, as it does in the C library. With LC_ALL=C and
// LANG=de_DE.UTF-8 the result is C.UTF-8, because LANG is read only when LC_ALL gives no value.
std::string resolve_locale(const env::EnvMap& env) {
  auto value = env_text(env, "LC_ALL");
  if (!value) value = env_text(env, "LANG");
  // Only C, C.utf8 and POSIX exist on a bare system, so C.UTF-8 is the UTF-8 one that does.
  if (!value || !names_utf8(*value)) return "C.UTF-8";
  return *value;
}

// Chooses the program by falling through a list. Claude: the discovered binary, then the
// configured value as it stands, then the bare name. Shell: the configured path, then SHELL of
// this process, then the account's shell, then /bin/sh. The last two Claude choices have not been
// found on disk here, so a wrong one shows up as a spawn error. A shell ignores the model.
TerminalLaunchSpec build_terminal_launch_spec(TerminalKind kind, const std::optional<std::string>& model,
                                              const types::AppSettings& settings) {
  if (kind == TerminalKind::Claude) {
    TerminalLaunchSpec spec{.label = "interactive Claude"};
    if (auto found = agent_cli::find_cli_binary("claude", settings.claude_bin)) {
      spec.program = unicode::to_valid_utf8(found->string());
    } else if (auto configured = unicode::trimmed_or_none(settings.claude_bin)) {
      spec.program = *configured;
    } else {
      spec.program = "claude";
    }
    if (model) spec.args = {"--model", *model};
    return spec;
  }
  TerminalLaunchSpec spec{.args = {"-i"}, .label = "shell"};
  if (auto configured = unicode::trimmed_or_none(settings.terminal_shell_path)) {
    spec.program = *configured;
  } else if (auto shell = env::get("SHELL"); shell && !shell->empty() && unicode::is_valid_utf8(*shell)) {
    spec.program = *shell;
  } else {
    spec.program = account_shell().value_or("/bin/sh");
  }
  return spec;
}

// Also tidies up: an entry whose output has ended is erased and reported as absent, which lets an
// open reuse the key. Ended shells rely on this, since their reader does not remove the entry. The
// returned pointer keeps the session alive even if the entry is removed meanwhile.
std::shared_ptr<TerminalSession> get_live_local_terminal_session(TerminalRegistry& registry, const std::string& key) {
  return registry.sessions.with([&](auto& map) -> std::shared_ptr<TerminalSession> {
    auto it = map.find(key);
    if (it == map.end()) return nullptr;
    if (it->second->lifecycle->alive) return it->second;
    map.erase(it);
    return nullptr;
  });
}

namespace {

// Takes the entry out whether or not it is still alive, so an ended session is cleaned up too. The
// caller does the killing, after the map is released.
std::shared_ptr<TerminalSession> take_local_terminal_session(TerminalRegistry& registry, const std::string& key) {
  return registry.sessions.with([&](auto& map) -> std::shared_ptr<TerminalSession> {
    auto it = map.find(key);
    if (it == map.end()) return nullptr;
    auto session = std::move(it->second);
    map.erase(it);
    return session;
  });
}

// An unset hook means there is nothing remote to close and answers false, not an error.
Result<bool> close_remote_if_present(TerminalRegistry& registry, const std::string& workspace_id,
                                     const std::string& terminal_id) {
  if (!registry.remote.close_if_present) return false;
  return registry.remote.close_if_present(workspace_id, terminal_id);
}

bool has_remote_lease(TerminalRegistry& registry, const std::string& workspace_id, const std::string& terminal_id) {
  return registry.remote.has_lease && registry.remote.has_lease(workspace_id, terminal_id);
}

// Clamps before narrowing: 0 becomes 2 and 70000 becomes 65535, where a plain cast would turn
// 70000 into 4464.
std::uint16_t pty_dimension(std::uint32_t value) { return static_cast<std::uint16_t>(std::clamp<std::uint32_t>(value, 2, 0xFFFF)); }

// Steps from the pseudo-terminal to a live session in the map, under the
// terminal's lock.
Result<TerminalSessionInfo> open_local(TerminalRegistry& registry, const TerminalEnvironment& env,
                                       const TerminalOpenRequest& request, TerminalKind kind,
                                       const std::optional<std::string>& model) {
  const auto key = terminal_key(request.workspace_id, request.terminal_id);
  // Opening a terminal that is already running answers with its session id and starts nothing; the
  // size, kind and model of the new request are not applied.
  if (auto live = get_live_local_terminal_session(registry, key)) return TerminalSessionInfo{live->id};
  auto cwd = env.workspace_path ? env.workspace_path(request.workspace_id) : std::nullopt;
  if (!cwd) return Err("Unknown workspace");

  auto pty = platform::Pty::open({.cols = pty_dimension(request.cols), .rows = pty_dimension(request.rows)});
  if (!pty) return Errf("Failed to open pty: {}", pty.error());
  auto spec = build_terminal_launch_spec(kind, model, env.settings ? env.settings() : types::AppSettings{});

  auto child_env = env::snapshot();
  if (auto shell = account_shell()) child_env["SHELL"] = *shell;
  child_env["TERM"] = "xterm-256color";
  auto locale = resolve_locale(child_env);
  // All three get the same value, so an inherited LC_ALL or LC_CTYPE cannot override the chosen
  // locale in the child.
  for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE"}) child_env[name] = locale;
  std::vector<std::string> argv{spec.program};
  argv.insert(argv.end(), spec.args.begin(), spec.args.end());
  auto child = process::Child::spawn(
      {.argv = std::move(argv), .env = std::move(child_env), .cwd = *cwd, .pty_slave = pty->slave_path()});
  if (!child) return Errf("Failed to spawn {}: {}", spec.label, child.error());
  // From here a failure ends the child it started (its destructor kills the
  // whole tree) and leaves nothing in the map.
  auto reader = pty->dup_master();
  if (!reader) return Errf("Failed to open pty reader: {}", reader.error());
  auto writer = pty->dup_master();
  if (!writer) return Errf("Failed to open pty writer: {}", writer.error());

  auto session = std::make_shared<TerminalSession>();
  // A reopened terminal keeps its key but gets a new session id, and the reader's events carry
  // that id, so late output can be told from that of the new session.
  session->id = crypto::uuid_v4();
  session->pty = std::move(*pty);
  session->writer = std::move(*writer);
  session->child = std::move(*child);

  // The insertion below replaces whatever the key holds, so the map is asked once more: a live
  // session found there wins, and the program just started is ended.
  if (auto live = get_live_local_terminal_session(registry, key)) {
    kill_terminal_session(*session);
    return TerminalSessionInfo{live->id};
  }
  // Must come before the reader starts. A program that exits at once could otherwise run
  // remove_entry first, and the dead session would be entered afterwards.
  registry.sessions.with([&](auto& map) { map[key] = session; });

  ReaderSpec reader_spec{.sink = env.sink,
                         .workspace_id = request.workspace_id,
                         .terminal_id = request.terminal_id,
                         .session_id = session->id,
                         .fd = std::move(*reader),
                         .lifecycle = session->lifecycle,
                         .exit = std::nullopt};
  if (kind == TerminalKind::Claude) {
    // Weak pointers, so that a reader waiting for output keeps neither the session nor the
    // registry alive. If either is gone when the output ends, there is no entry left to remove.
    std::weak_ptr<TerminalSession> weak = session;
    std::weak_ptr<TerminalRegistry> owner = registry.weak_from_this();
    reader_spec.exit = ReaderExit{.emitter = env.emitter, .remove_entry = [owner, weak, key] {
                                    // Holding the session here also means that erasing the entry
                                    // does not destroy it under the map's lock; the last reference
                                    // goes when this function returns.
                                    auto mine = weak.lock();
                                    auto registry = owner.lock();
                                    if (!mine || !registry) return;
                                    registry->sessions.with([&](auto& map) {
                                      auto it = map.find(key);
                                      // This runs without the key lock, so the key may already
                                      // belong to a newer session; comparing pointers leaves that
                                      // one alone.
                                      if (it != map.end() && it->second == mine) map.erase(it);
                                    });
                                  }};
  }
  if (auto started = spawn_terminal_reader(std::move(reader_spec)); !started) {
    // Without a reader nobody would drain the output, so the session is withdrawn from the map and
    // its program ended before the error is returned.
    registry.sessions.with([&](auto& map) {
      auto it = map.find(key);
      if (it != map.end() && it->second == session) map.erase(it);
    });
    kill_terminal_session(*session);
    return Errf("Failed to start pty reader: {}", started.error());
  }
  return TerminalSessionInfo{session->id};
}

}  // namespace

// Holds the gate shared for the whole open, so different terminals can open side by side while
// shutdown, which takes it exclusively, waits for them. The kind and model are checked before
// anything is started or closed, so a refused request leaves an existing terminal as it was.
Result<TerminalSessionInfo> terminal_open(TerminalRegistry& registry, const TerminalEnvironment& env,
                                          const TerminalOpenRequest& request) {
  if (request.terminal_id.empty()) return Err("Terminal id is required");
  std::shared_lock gate(registry.gate);
  if (registry.shutting_down) return Err("Terminal lifecycle is shutting down");
  auto kind = TRY(parse_terminal_kind(request.kind));
  auto model = TRY(parse_claude_terminal_model(kind, request.model));
  auto key = terminal_key(request.workspace_id, request.terminal_id);
  auto lock = registry.open_lock(key);
  std::lock_guard held(*lock);
  // Only Claude terminals go remote; a shell stays local in remote mode as well. The hook is
  // checked before the local session is taken, so a missing one does not cost the user a running
  // terminal.
  if (kind == TerminalKind::Claude && env.remote_mode && env.remote_mode()) {
    if (!registry.remote.open) return Err("remote Claude terminals are not available");
    // The terminal now lives in the daemon: a local one of the same id ends.
    if (auto local = take_local_terminal_session(registry, key)) kill_terminal_session(*local);
    return TerminalSessionInfo{TRY(registry.remote.open(request, model))};
  }
  // A remote terminal under this id is closed before the local one starts, and a failure to close
  // it stops the open, so one id does not end up with both.
  TRY(close_remote_if_present(registry, request.workspace_id, request.terminal_id));
  return open_local(registry, env, request, kind, model);
}

Status terminal_write(TerminalRegistry& registry, const std::string& workspace_id, const std::string& terminal_id,
                      const std::string& data) {
  auto key = terminal_key(workspace_id, terminal_id);
  auto lock = registry.open_lock(key);
  std::lock_guard held(*lock);
  auto session = get_live_local_terminal_session(registry, key);
  if (!session) {
    if (!has_remote_lease(registry, workspace_id, terminal_id)) return Err("Terminal session not found");
    return registry.remote.write(workspace_id, terminal_id, data);
  }
  std::lock_guard writer(session->writer_mutex);
  // The reader clears alive without taking any of these locks, so the session may have ended since
  // the lookup.
  if (!session->lifecycle->alive) return Err("Terminal session has ended");
  std::string_view rest(data);
  while (!rest.empty()) {
    // A write may take only part of the data: if 4 of 10 bytes go out, the loop goes on with the
    // remaining 6. An interrupted call is repeated with nothing removed. After another error, the
    // bytes already written stay written.
    ssize_t n = ::write(session->writer.get(), rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errf("Failed to write to pty: {}", std::strerror(errno));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Local and remote sizes go through the same clamp, so 0 columns become 2 on either path.
Status terminal_resize(TerminalRegistry& registry, const std::string& workspace_id, const std::string& terminal_id,
                       std::uint32_t cols, std::uint32_t rows) {
  auto key = terminal_key(workspace_id, terminal_id);
  auto lock = registry.open_lock(key);
  std::lock_guard held(*lock);
  auto session = get_live_local_terminal_session(registry, key);
  if (!session) {
    if (!has_remote_lease(registry, workspace_id, terminal_id)) return Err("Terminal session not found");
    return registry.remote.resize(workspace_id, terminal_id, pty_dimension(cols), pty_dimension(rows));
  }
  std::lock_guard master(session->master_mutex);
  if (!session->lifecycle->alive) return Err("Terminal session has ended");
  if (auto resized = session->pty.resize({.cols = pty_dimension(cols), .rows = pty_dimension(rows)}); !resized)
    return Errf("Failed to resize pty: {}", resized.error());
  return {};
}

// Tries both sides and reports "not found" only when neither had the terminal. A shell that has
// already ended but is still in the map counts as found. If the remote close fails, its error is
// returned although the local session is already gone.
Status terminal_close(TerminalRegistry& registry, const std::string& workspace_id, const std::string& terminal_id) {
  auto key = terminal_key(workspace_id, terminal_id);
  auto lock = registry.open_lock(key);
  std::lock_guard held(*lock);
  auto session = take_local_terminal_session(registry, key);
  if (session) kill_terminal_session(*session);
  bool remote = TRY(close_remote_if_present(registry, workspace_id, terminal_id));
  if (!session && !remote) return Err("Terminal session not found");
  return {};
}

// The gate is locked before the flag is read, so a shutdown cannot begin between the check and the
// return. The caller must keep the guard while it clears the workspace, because the cleanup below
// takes no gate itself.
Result<RemovalGuard> begin_terminal_removal(TerminalRegistry& registry) {
  RemovalGuard guard(registry.gate);
  if (registry.shutting_down) return Err("Terminal lifecycle is shutting down");
  return guard;
}

namespace {

// Kills one after another, each taking up to about kKillGrace (200 ms), so five stubborn terminals
// can take about a second.
void kill_all(std::vector<std::shared_ptr<TerminalSession>> sessions) {
  for (auto& session : sessions) kill_terminal_session(*session);
}

}  // namespace

void cleanup_terminal_sessions_for_workspace(TerminalRegistry& registry, const std::string& workspace_id) {
  if (registry.remote.cleanup) registry.remote.cleanup(workspace_id);
  // The colon belongs to the prefix: "ws1:" matches "ws1:a" but not "ws10:a".
  const std::string prefix = workspace_id + ":";
  auto taken = registry.sessions.with([&](auto& map) {
    std::vector<std::shared_ptr<TerminalSession>> out;
    for (auto it = map.begin(); it != map.end();) {
      if (it->first.starts_with(prefix)) {
        out.push_back(std::move(it->second));
        it = map.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  });
  kill_all(std::move(taken));
}

void cleanup_all_terminal_sessions(TerminalRegistry& registry) {
  std::unique_lock gate(registry.gate);
  // Set under the exclusive gate, when no open is in flight, so later opens are refused and none
  // can add a session behind the sweep. The gate stays held until the last session is killed.
  registry.shutting_down = true;
  if (registry.remote.cleanup) registry.remote.cleanup(std::nullopt);
  auto taken = registry.sessions.with([&](auto& map) {
    std::vector<std::shared_ptr<TerminalSession>> out;
    for (auto& [key, session] : map) out.push_back(std::move(session));
    map.clear();
    return out;
  });
  kill_all(std::move(taken));
}

}  // namespace tolvex::terminal

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::terminal::TerminalSessionInfo>::schema() {
  using R = tolvex::terminal::TerminalSessionInfo;
  static const RecordSchema schema =
      make_record_schema<R>("TerminalSessionInfo", {field<&R::id>("id", Presence::Required)});
  return schema;
}
