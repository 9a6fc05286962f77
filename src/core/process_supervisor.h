#pragma once
// The program's supervisor, so that a crash leaves nothing behind.
//
//   int main(int argc, char** argv) {
//     process::supervise_program();  // first
//     ...
//
// The kernel's parent-death signal reaches only a direct child, and what those
// children start is handed to init once the program is gone. So the program
// starts a small supervisor of its own image (tolvex_supervisor, beside the
// program's executable) in a session of its own, outside the program's
// process group: a shell's `kill -9 %1`, a `timeout -s KILL` or a crash ends
// the program alone. The program stays the process that was started (its
// pid, signals and exit status are its own). The supervisor keeps every
// process that comes below the program as it comes, by pid and start ticks
// (the program is their subreaper, so an orphan whose parent exited hangs
// directly under it, whatever it did to its environment), and the groups
// and sessions they lead. Where the machine lets it, the program also makes
// a control group of the run's own beside the supervisor's and moves into it
// before it starts anything (process_cgroup.cpp): all it starts is born
// there, so an orphan that came since the supervisor's last look is in it
// too. Once the program is gone, however it ended, the supervisor freezes
// and ends that group, then ends with SIGKILL those it saw that are still
// the same processes, every member of a group or session they led, every
// process that carries one of the program's run markers, and what hangs
// below any of them. A SIGTERM does not end the supervisor while its program
// runs (`pkill tolvex` sends one to both: the program ends by its own exit).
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
// Spawning an image works with any number of threads, which a library may
// have started before `main`.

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

// Starts the supervisor (or keeps the one a restart inherited). When it
// cannot start, says so and ends the program.
void supervise_program(SupervisionLost on_lost = nullptr);
// The supervisor's pid, or 0 when the program runs without one.
pid_t supervisor_pid();
// Once the program holds its data folder: ends what earlier runs on it left
// when they were killed together with their supervisor, and has the
// supervisor keep what it knows of this run there.
void keep_supervision_records(const std::filesystem::path& data_dir);
// Replaces the program by a new start of itself (/proc/self/exe with argv),
// keeping its supervisor. Returns only when the exec failed.
void exec_program_again(char** argv);

// The supervisor image's whole work: `tolvex_supervisor <pid> <start ticks>`
// waits for that program to end, then ends what it left. What the program
// says on its stdin (its kept token, its data folder) is read as it comes.
// Returns the exit code.
int run_supervisor(int argc, char** argv);

}  // namespace tolvex::process
