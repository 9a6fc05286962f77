#pragma once
// The program's supervisor, so that a crash leaves nothing behind.
//
//   int main(int argc, char** argv) {
//     process::supervise_program();  // first, while the process has one thread
//     ...
//
// The kernel's parent-death signal reaches only a direct child. So the started
// process stays a small supervisor (a subreaper that forwards SIGTERM, SIGINT,
// SIGHUP, SIGQUIT, SIGUSR1 and SIGUSR2 sent to it, reaps, and ends with the
// program's exit code or signal), and the program returns from
// supervise_program() in its child. Once the program is gone, however it
// ended, the supervisor ends with SIGKILL every process left below it; once
// the supervisor is gone (killed), the program does the same below itself and
// ends. Spared both times: what was spawned to outlive the program
// (SpawnOptions::outlives_program) and what hangs below that.

#include <sys/types.h>

namespace tolvex::process {

// With more than one thread the process runs unsupervised (a fork would
// lose the others in the program).
void supervise_program();
// The supervisor's pid, or 0 when the program runs without one.
pid_t supervisor_pid();
// Replaces the program by a new start of itself (/proc/self/exe with argv),
// keeping its supervisor. Returns only when the exec failed.
void exec_program_again(char** argv);

}  // namespace tolvex::process
