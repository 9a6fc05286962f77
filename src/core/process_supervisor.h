#pragma once
// The program's supervisor, so that a crash leaves nothing behind.
//
//   int main(int argc, char** argv) {
//     process::supervise_program(argc, argv);  // first
//     ...
//
// The kernel's parent-death signal reaches only a direct child, and what
// those children start is handed to the nearest subreaper above once its
// parent is gone. So the process that was started becomes the supervisor: it
// replaces its image by tolvex_supervisor (beside the program's executable),
// which becomes a child subreaper and runs the program as its only child,
// in a process group of its own, as an init of a container does. Every
// orphan of what the program starts, whatever it did to its environment,
// group or session, stays below the supervisor, also once the program is
// gone. The supervisor keeps the pid, the process group and the terminal of
// the start: it forwards SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1 and
// SIGUSR2 to the program (a SIGTERM by name, `pkill tolvex`, reaches both:
// the program ends by its own exit, and the supervisor after it), stops and
// continues with it on SIGTSTP and SIGCONT, and ends with the program's exit
// status (or of the signal that ended it). A shell's `kill -9 %1` reaches
// the supervisor alone, which the program sees as its supervisor's loss.
//
// The program itself is a subreaper too, so while it runs what its children
// leave hangs below it, and the supervisor keeps every process that comes
// below it as it comes, by pid and start ticks, and the groups and sessions
// they lead. Where the machine lets it, the program also makes a control
// group of the run's own beside the supervisor's and moves into it before it
// starts anything (process_cgroup.cpp): all it starts is born there. Once the
// program is gone, however it ended, the supervisor freezes and ends that
// group, then ends with SIGKILL everything below itself, those it saw that
// are still the same processes, every member of a group or session whose
// leader it saw and that is still that process, every process that carries
// one of the program's run markers, and what hangs below any of them.
// Once the supervisor is gone (killed), the program starts nothing more,
// ends everything below itself, says so and ends.
// Spared both times: what was spawned to outlive the program
// (SpawnOptions::outlives_program) and what hangs below that, known by a
// kept marker that holds a token of the run nothing else is told.
//
// A kill by name takes the program and its supervisor together. So the
// supervisor keeps what it knows in the program's data folder once the
// program names it (keep_supervision_records), and the next start on that
// folder ends what such a run left.
//
// Replacing an image and spawning one work with any number of threads, which
// a library may have started before `main`.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace tolvex::process {

enum class SupervisionFailure {
  CannotStart,  // the supervisor could not start, or could not be watched
  Gone,         // the supervisor ended (killed) while the program ran
};
// Called once the program cannot go on supervised, after the reason is on
// standard error (and, for Gone, after what the program started was ended);
// the program then ends with exit status 1. `detail` is the system's reason.
// Called on the starting thread for CannotStart, on a thread of its own for
// Gone: a window shows it and returns once it was seen.
using SupervisionLost = void (*)(SupervisionFailure failure, const std::string& detail);

// In a program started by a person: replaces this process by its supervisor,
// which runs the program again as its child (`argv` as given). In that
// child (and after a restart in place): keeps the supervisor that is its
// parent and returns. When the supervisor cannot start, says so and ends
// the program.
void supervise_program(int argc, char** argv, SupervisionLost on_lost = nullptr);
// The supervisor's pid, or 0 when the program runs without one.
pid_t supervisor_pid();
// The process that started the program: the supervisor's parent, or the
// program's own parent when it runs without a supervisor.
pid_t program_parent_pid();
// Once the program holds its data folder: ends what earlier runs on it left
// when they were killed together with their supervisor, and has the
// supervisor keep what it knows of this run there.
void keep_supervision_records(const std::filesystem::path& data_dir);
// Replaces the program by a new start of itself (/proc/self/exe with argv),
// keeping its supervisor. Returns only when the exec failed.
void exec_program_again(char** argv);

// The supervisor image's whole work: `tolvex_supervisor --run <program>
// <argv...>` runs the program as its child and, once it ended, ends what it
// left and ends as the program did. What the program says on its line to
// the supervisor (its kept token, its data folder) is read as it comes.
// Returns the exit code when the program exited.
int run_supervisor(int argc, char** argv);

}  // namespace tolvex::process
