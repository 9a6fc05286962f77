#pragma once
// One short run of a host program (codesign, spctl) under its time-out.

#include <string>
#include <vector>

#include "core/deadline.h"
#include "core/process.h"

namespace tolvex::computer_use {

inline constexpr core::NamedTimeout kHostToolTimeout{"computer_use.host_tool", std::chrono::milliseconds(1500)};

struct HostToolRun {
  enum State { Exited, NotStarted, TimedOut, WaitFailed };
  State state = NotStarted;
  std::string error;  // the OS's text (NotStarted) or the wait's (WaitFailed)
  process::Output output;
};

HostToolRun run_host_tool(std::vector<std::string> argv);

// Milliseconds of the host tool time-out in force, for the messages that name it.
long long host_tool_timeout_ms();

}  // namespace tolvex::computer_use
