#pragma once
// Child processes: a vfork-style clone whose child only makes system calls
// before its exec (posix_spawn cannot set a parent-death signal).
//
//   auto child = TRY(process::Child::spawn({.argv = {"git", "status"}, .cwd = root}));
//   process::LineReader out(child->take_stdout());
//   while (auto line = out.next_line()) handle(*line);
//   auto status = child->wait(Deadline::after(5s));
//
// Argument vectors only: nothing goes through a shell unless running the user's
// command is the job, and then the caller names the shell in argv. The
// environment is a snapshot of env:: unless given. Each child gets a process
// group of its own, so terminate() reaches what it started too, and a run
// marker in its environment that its whole tree inherits, so terminate_tree()
// also finds what left the group and lost its parent. Only this child's pid is
// ever waited for, and a Child that is destroyed while its process runs kills
// and reaps it.
//
// A child gets descriptors 0-2 and nothing else: every other descriptor of
// the program is closed in it before the exec, whatever its close-on-exec
// flag. Each child joins the registry of live children until it is reaped,
// which the program's exit ends (end_live_children()), and carries the
// kernel's parent-death signal, so a crash of the program ends it too. What
// a part of the program holds by name while it runs goes in a ChildTable
// (core/child_table.h), which names it in that registry.

#include <sys/types.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/deadline.h"
#include "core/env.h"
#include "core/fd.h"
#include "core/result.h"

namespace tolvex::process {

using core::Deadline;
using core::UniqueFd;

enum class Stdio { Pipe, Null, Inherit };

struct SpawnOptions {
  std::vector<std::string> argv;
  std::optional<env::EnvMap> env;  // default: env::snapshot()
  std::string cwd;                 // empty: this process's folder
  Stdio stdin_mode = Stdio::Null;
  Stdio stdout_mode = Stdio::Pipe;
  Stdio stderr_mode = Stdio::Pipe;
  bool new_process_group = true;
  // A session of its own (and so its own group): no controlling terminal
  // for a child to prompt on. Implies new_process_group.
  bool new_session = false;
  // With a group of its own, the child gets kRunMarkerVariable, unique to
  // this spawn.
  bool run_marker = true;
  // Pseudo-terminal mode: the slave side's path. The child starts a session of
  // its own (it leads it and its group), opens this path as fd 0, which makes
  // it the controlling terminal, and gets it as fds 1 and 2 too; the Stdio
  // modes and new_process_group are then not used.
  std::string pty_slave;
  // A program the user asked to open (an editor, a browser, a terminal
  // window, a new window of ours), or a runtime whose pool decides at exit
  // whether it stays: no parent-death signal, and end_live_children() leaves
  // it alone.
  bool outlives_program = false;
  // Whether end_live_children() ends it (never when it outlives the
  // program). A test bed's own servers (a display, a bus, a browser, a daemon
  // under test) are not: they outlive the program objects a test makes and
  // ends within one process. They keep the parent-death signal.
  bool ended_at_exit = true;
};

// What a child gets when the program that spawned it dies before it (a
// crash; a normal exit ends its children first). A backstop has to be
// certain: a child may ignore SIGTERM.
inline constexpr int kParentDeathSignal = SIGKILL;

// The environment variable that names the spawn a process descends from.
inline constexpr std::string_view kRunMarkerVariable = "TOLVEX_RUN_MARKER";

struct ExitStatus {
  int code = -1;    // exit code, or -1 when a signal ended it
  int signal = 0;   // the signal that ended it, or 0
  bool success() const { return code == 0; }
  std::string describe() const;  // "exit status 1", "signal 9"
};

struct TerminateOptions {
  bool group = true;        // the whole tree (terminate_tree), else the child alone
  int first_signal = SIGTERM;
  core::Duration grace = std::chrono::milliseconds(150);  // then SIGKILL
  bool wait = true;         // reap before returning (children only)
};

// What tells a process from a later one that reuses its pid: the start time
// (clock ticks after boot) and the command line, as /proc shows them.
struct ProcessIdentity {
  pid_t pid = 0;
  pid_t ppid = 0;
  pid_t pgid = 0;
  pid_t sid = 0;  // the session it belongs to
  std::uint64_t start_ticks = 0;
  std::vector<std::string> argv;
  // The spawn's run marker (kRunMarkerVariable), empty when it has none.
  std::string run_marker;
  std::string comm;  // the kernel's short name, as listings show it
};

// Finds an executable the way a shell would, with the PATH of `env`
// (relative PATH entries are skipped).
std::optional<std::string> find_executable(std::string_view name, const env::EnvMap& env);

// Why a spawn was refused before anything ran: an argument, an environment
// key or value, the working folder or the terminal path holds a NUL byte (an
// OS error of kind EINVAL).
inline constexpr std::string_view kNulArgumentText = "nul byte found in provided data";

class Child {
 public:
  static Result<std::unique_ptr<Child>> spawn(SpawnOptions options);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // The process group the child leads, or 0 without a group of its own.
  pid_t pgid() const { return group_ ? pid_ : 0; }
  // Taken at spawn: pid, start ticks, argv as given, run marker.
  const ProcessIdentity& identity() const { return identity_; }

  // Sends sig to the child's group (the child alone without one) while it is
  // not reaped, so the ids cannot name anything else yet. False once reaped.
  bool signal_group(int sig);

  // The pipe ends; each can be taken once (an empty fd afterwards).
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }
  // The stdin pipe, for a caller that serialises its own writes.
  UniqueFd take_stdin() {
    std::lock_guard lock(stdin_mutex_);
    return std::move(stdin_);
  }

  // Writes all of data to stdin; concurrent writers do not interleave.
  Status write_stdin(std::string_view data);
  void close_stdin();

  std::optional<ExitStatus> try_wait() { return wait(Deadline::zero()); }
  // The exit status, or nullopt when the deadline passed first.
  std::optional<ExitStatus> wait(Deadline deadline = Deadline::infinity());
  bool exited();

  // The first signal, a grace period, then SIGKILL: with `group`, to the whole
  // tree as terminate_tree() finds it, else to the child alone.
  void terminate(const TerminateOptions& options = {});
  void kill();  // SIGKILL to the whole tree now, and reap

  // Gives up ownership: a background thread reaps the process when it ends,
  // and the program's exit no longer ends it.
  void detach();

 private:
  Child() = default;
  bool reap_locked(bool block);

  pid_t pid_ = -1;
  bool group_ = false;
  ProcessIdentity identity_;
  UniqueFd pidfd_;
  UniqueFd stdin_;
  UniqueFd stdout_;
  UniqueFd stderr_;
  std::mutex stdin_mutex_;
  std::mutex wait_mutex_;
  std::optional<ExitStatus> status_;
  bool detached_ = false;
};

bool pid_alive(pid_t pid);


// The identity of a live process; nullopt when it is gone, a zombie or unreadable.
std::optional<ProcessIdentity> read_process_identity(pid_t pid);
// Sends sig to a process known by its identity, only while its pid and start
// ticks still match (through a pidfd, so a reused pid is never reached);
// with `group`, first to the group it leads, when it leads one. Never pid <= 1,
// this process or its group. True when a signal was delivered; a process
// already gone (ESRCH) is false.
bool signal_if_same_process(const ProcessIdentity& identity, int sig, bool group);
// Seconds since the process started; nullopt when unknown.
std::optional<std::uint64_t> process_age_secs(const ProcessIdentity& identity);

// What ending a tree did.
struct TreeTermination {
  std::vector<pid_t> signalled;  // every process that got a signal
  bool kill_needed = false;      // something outlived the grace and got SIGKILL
  bool all_gone = false;         // nothing of the tree is left
};

// Ends a child's whole tree: its group, every descendant in /proc (those that
// left the group included) and every process of ours that carries the child's
// run marker (those whose parent exited too). SIGTERM, up to `grace` for all
// to go, then SIGKILL to what is left. Never pid <= 1, this process or its
// group, and each process only while its pid and start ticks still match.
// The child is reaped before this returns when it is gone.
TreeTermination terminate_tree(Child& child, core::Duration grace);
// Ends the session a pty child leads, as a hang-up of its terminal would but
// without relying on its shell to pass it on: SIGHUP to every process of the
// session (background jobs that ignore it included) and to what left it below
// them, up to `grace` for them to go, then SIGKILL to what is left, and the
// child is reaped. Only while the child is unreaped, so the session id cannot
// name a later one; afterwards only the carriers of its run marker.
TreeTermination hang_up_session(Child& child, core::Duration grace);
// The same with SIGKILL at once, no grace: for children that must stop now.
TreeTermination kill_tree(Child& child);
// The same for a process recorded earlier (by this run or one before): the
// recorded process and its group and descendants only while its pid and start
// ticks still match; the carriers of its run marker in any case.
TreeTermination terminate_recorded(const ProcessIdentity& recorded, core::Duration grace);

// The value of one variable in a process's starting environment, as
// /proc/<pid>/environ shows it; nullopt when unset or unreadable.
std::optional<std::string> process_env_var(pid_t pid, std::string_view name);

// The children of this program that are to end with it (all but those spawned
// with outlives_program or detached) and are not reaped yet, by identity.
std::vector<ProcessIdentity> live_children();
// The same with who holds each, as its holder named it (a ChildTable names
// its owner and key); empty when nobody did.
struct LiveChild {
  ProcessIdentity identity;
  std::string holder;
};
std::vector<LiveChild> list_live_children();
// Names the holder of a live child; nothing once it is reaped or when it
// does not end with the program.
void name_live_child(pid_t pid, std::string holder);
// Ends the tree of every live child (as terminate_recorded(), all trees at
// once): SIGTERM, up to `grace`, then SIGKILL. For the program's exit, which
// must leave nothing running: a probe, a fetch and its remote helpers, a
// version check. The Child objects stay with their owners, who reap them.
// Returns how many children were found.
std::size_t end_live_children(core::Duration grace);

// Makes this process the reaper of orphans of its descendants
// (PR_SET_CHILD_SUBREAPER): a tool that double-forks stays below us, where
// terminate_tree() finds it, instead of going to init.
Status become_child_subreaper();
// Reaps orphans handed to us that have ended: zombie children that no Child
// owns and that are not in our own process group (what libraries spawn and
// wait for themselves stays theirs). Returns how many were reaped.
std::size_t reap_orphans();
// How often a program calls reap_orphans() (ending a tree reaps at once).
inline constexpr auto kOrphanReapPeriod = std::chrono::seconds(5);

// The processes (of those we may inspect) holding a TCP socket that listens
// on port, IPv4 or IPv6, from /proc/net/tcp* and each process's open files.
std::vector<pid_t> tcp_listener_pids(std::uint16_t port);

// Every live process below pid (children, their children, ...), from one
// listing of /proc. A process that left the tree by its own setsid() is still
// found, since the parent link is what counts.
std::vector<ProcessIdentity> list_descendants(pid_t pid);
// All live processes of the machine, from /proc.
std::vector<ProcessIdentity> list_processes();
// The live children of this process, started by any of its threads, from
// each thread's /proc/self/task/<tid>/children: a few reads where a listing
// of the machine reads every process. Nothing where the kernel keeps no such
// file.
std::optional<std::vector<ProcessIdentity>> list_own_children();

enum class LineEnd { Eof, Timeout, Error };

// Reads lines from a pipe with an 8192-byte buffer. The newline (and a "\r"
// before it) is not part of the line; a last line without a newline still counts.
class LineReader {
 public:
  explicit LineReader(UniqueFd fd, bool lossy_utf8 = false);
  std::expected<std::string, LineEnd> next_line(Deadline deadline = Deadline::infinity());
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
  bool lossy_;
  std::string pending_;
  bool eof_ = false;
};

struct RunOptions {
  std::vector<std::string> argv;
  std::optional<env::EnvMap> env;
  std::string cwd;
  std::optional<std::string> stdin_data;  // otherwise stdin is /dev/null
  std::size_t output_cap = 64 * 1024 * 1024;  // per stream; the rest is read and dropped
  bool new_session = false;  // as SpawnOptions::new_session
};

struct Output {
  ExitStatus status;
  std::string stdout_text;
  std::string stderr_text;
  bool truncated = false;
  // stdin_data could not be written whole (the child closed its input early).
  std::optional<Error> stdin_error;
};

// Runs a program to its end and collects its output. Past the deadline the
// child's group is killed and reaped, and the error says it timed out.
Result<Output> run(RunOptions options, Deadline deadline = Deadline::infinity());

// For a caller that answers a run's output as the whole of it: an error when
// the output passed its cap and was cut, "{what} is larger than {cap} MiB and
// was cut; no part of it is answered."
Status refuse_cut_output(const Output& output, std::string_view what,
                         std::size_t cap = RunOptions{}.output_cap);

}  // namespace tolvex::process
