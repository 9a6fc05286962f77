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
// pid, signals and exit status are its own). Once the program is gone,
// however it ended, the supervisor ends with SIGKILL every process that
// carries one of the program's run markers (every spawn's whole tree carries
// one) and what hangs below such a process; once the supervisor is gone
// (killed), the program ends everything below itself and ends. Spared both
// times: what was spawned to outlive the program (SpawnOptions::outlives_program)
// and what hangs below that.
//
// Spawning an image works with any number of threads, which a library may
// have started before `main`.

#include <sys/types.h>

namespace tolvex::process {

// Starts the supervisor (or keeps the one a restart inherited). When it
// cannot start, says so on standard error and runs on without one.
void supervise_program();
// The supervisor's pid, or 0 when the program runs without one.
pid_t supervisor_pid();
// Replaces the program by a new start of itself (/proc/self/exe with argv),
// keeping its supervisor. Returns only when the exec failed.
void exec_program_again(char** argv);

// The supervisor image's whole work: `tolvex_supervisor <pid> <start ticks>`
// waits for that program to end, then ends what it left. Returns the exit code.
int run_supervisor(int argc, char** argv);

}  // namespace tolvex::process
