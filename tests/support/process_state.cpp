#include "support/process_state.h"

#include <filesystem>
#include <string>

#include "core/file_io.h"
#include "core/process.h"

namespace tolvex::testing {

bool group_stopped(pid_t pgid) {
  bool any = false;
  for (const auto& p : process::list_processes()) {
    if (p.pgid != pgid) continue;
    any = true;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(p.pid) + "/task", ec)) {
      auto read = core::read_file_bytes(task.path() / "stat");
      if (!read) continue;
      const std::string& stat = *read;
      auto close = stat.rfind(')');
      if (close == std::string::npos || close + 2 >= stat.size()) continue;
      char state = stat[close + 2];
      if (state != 'T' && state != 't' && state != 'Z' && state != 'X') return false;
    }
  }
  return any;
}

}  // namespace tolvex::testing
