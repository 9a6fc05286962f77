#pragma once
// What the kernel says of a test's child processes.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/process.h"

namespace tolvex::testing {

// Every thread of every process in the group shows the stopped state: a
// SIGSTOP reaches a busy process only when it is next scheduled, and until
// then it may still answer.
bool group_stopped(pid_t pgid);

// A shell command for an agent's tool that leaves a process in a session of
// its own under another parent, where neither the group nor parent links
// lead; the process writes its pid to `pidfile` and sleeps. The command
// returns only once that process is out: an agent may end the command's
// group as soon as it returns, which would take a child not yet out of it.
std::string leave_a_tool_behind(const std::filesystem::path& pidfile);

// The supervisor of a running tolvex or tolvex_daemon program: the process
// that was started, which runs tolvex_supervisor and the program as its
// child; 0 when the program has none.
pid_t supervisor_of(pid_t program);

// The program below a started tolvex or tolvex_daemon (or below what
// started one, a shell): the first process found whose parent runs
// tolvex_supervisor; 0 when there is none (yet).
pid_t program_of(pid_t started);

// Whether the supervisor of a program on `data_dir` keeps `pid` in its
// record there: what a later start ends should both be killed at once.
bool supervisor_recorded(const std::filesystem::path& data_dir, pid_t pid);

// Whether a signal sent to `pid` has had its effect: the process is gone (a
// zombie included), or it ignores that signal (the kernel drops it then).
bool signal_taken(pid_t pid, int signal);

// One line per process: its pid and command line, for a failure message.
std::string describe_processes(const std::vector<process::ProcessIdentity>& list);

// Waits (at most the hang deadline) until none of `before` is alive, the
// same process by pid and start time and not a zombie, and returns those
// still alive then, ended here so that a failing test leaves nothing behind.
std::vector<process::ProcessIdentity> outliving(const std::vector<process::ProcessIdentity>& before);

}  // namespace tolvex::testing
