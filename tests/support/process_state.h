#pragma once
// What the kernel says of a test's child processes.

#include <sys/types.h>

namespace tolvex::testing {

// Every thread of every process in the group shows the stopped state: a
// SIGSTOP reaches a busy process only when it is next scheduled, and until
// then it may still answer.
bool group_stopped(pid_t pgid);

}  // namespace tolvex::testing
