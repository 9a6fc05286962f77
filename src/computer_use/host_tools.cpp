#include "computer_use/host_tools.h"

#include "core/file_io.h"

namespace tolvex::computer_use {

HostToolRun run_host_tool(std::vector<std::string> argv) {
  HostToolRun run;
  auto done = process::run(process::RunOptions{.argv = std::move(argv)}, core::Deadline::after(kHostToolTimeout.get()));
  if (done) {
    run.state = HostToolRun::Exited;
    run.output = std::move(*done);
    return run;
  }
  const auto& error = done.error();
  if (error.kind() == ErrorKind::TimedOut) {
    run.state = HostToolRun::TimedOut;
  } else if (error.kind() == ErrorKind::Os && error.os_errno() != 0) {
    run.state = HostToolRun::NotStarted;
    run.error = core::os_error_text(error.os_errno());
  } else {
    run.state = HostToolRun::WaitFailed;
    run.error = error;
  }
  return run;
}

long long host_tool_timeout_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(kHostToolTimeout.get()).count();
}

}  // namespace tolvex::computer_use
