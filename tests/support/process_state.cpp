/*
 * Answers a test's questions about processes from what the system shows at the moment of the call.
 * supervisor_of checks one parent link, and program_of builds on it to get from whatever a test
 * started to the program itself. Nothing is kept between calls, so an answer may be out of date
 * once it returns; outliving alone waits, and then ends what is left.
 */
#include "support/process_state.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/file_io.h"
#include "core/process.h"
#include "support/waits.h"

namespace tolvex::testing {

pid_t supervisor_of(pid_t program) {
  auto self = process::read_process_identity(program);
  // The kernel keeps at most 15 characters of a command name, so tolvex_supervisor shows as
  // tolvex_supervis.
  if (!self || self->comm == "tolvex_supervis") return 0;
  auto parent = process::read_process_identity(self->ppid);
  return parent && parent->comm == "tolvex_supervis" ? parent->pid : 0;
}

pid_t program_of(pid_t started) {
  auto self = process::read_process_identity(started);
  if (!self) return 0;
  // What was started may already be the program, with the supervisor above it instead of below.
  if (self->comm != "tolvex_supervis" && supervisor_of(started) != 0) return started;
  const auto below = process::list_descendants(started);
  // The supervisor's own child first: a program may run others below it.
  if (self->comm == "tolvex_supervis") {
    for (const auto& p : below)
      if (p.ppid == started) return p.pid;
    return 0;
  }
  for (const auto& p : below)
    if (p.comm != "tolvex_supervis" && supervisor_of(p.pid) != 0) return p.pid;
  return 0;
}

bool supervisor_recorded(const std::filesystem::path& data_dir, pid_t pid) {
  // The space after the number keeps pid 12 from matching a record of 123.
  const std::string line = "seen " + std::to_string(pid) + " ";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir / "supervised", ec)) {
    // A record being written is not on disk under its name yet.
    if (entry.path().filename().string().starts_with(".")) continue;
    auto text = core::read_file_bytes(entry.path());
    if (text && (text->starts_with(line) || text->find("\n" + line) != std::string::npos)) return true;
  }
  return false;
}

bool group_stopped(pid_t pgid) {
  // Stays false when the group has no process, so an empty group does not pass as stopped.
  bool any = false;
  for (const auto& p : process::list_processes()) {
    if (p.pgid != pgid) continue;
    any = true;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(p.pid) + "/task", ec)) {
      auto read = core::read_file_bytes(task.path() / "stat");
      if (!read) continue;
      const std::string& stat = *read;
      // A command name may itself hold a parenthesis, so the last one ends it: in "7 (a) b) T 1"
      // the state T stands two places after that.
      auto close = stat.rfind(')');
      if (close == std::string::npos || close + 2 >= stat.size()) continue;
      char state = stat[close + 2];
      // A zombie or dead thread will not run again, so it does not hold the answer back.
      if (state != 'T' && state != 't' && state != 'Z' && state != 'X') return false;
    }
  }
  return any;
}

std::string leave_a_tool_behind(const std::filesystem::path& pidfile) {
  // The first process blocks on the pipe until the sleeper has left the session and written its
  // pid. It closes its own write end so that the read also ends if the children die early.
  return "python3 -c 'import os, time\n"
         "r, w = os.pipe()\n"
         "if os.fork():\n"
         "    os.close(w)\n"
         "    os.read(r, 1)\n"
         "    os._exit(0)\n"
         "os.setsid()\n"
         "if os.fork(): os._exit(0)\n"
         "open(\"" + pidfile.string() + "\", \"w\").write(str(os.getpid()))\n"
         "os.write(w, b\"x\")\n"
         "os.close(w)\n"
         "time.sleep(300)' </dev/null >/dev/null 2>&1";
}

bool signal_taken(pid_t pid, int signal) {
  if (!process::read_process_identity(pid)) return true;
  auto status = core::read_file_bytes("/proc/" + std::to_string(pid) + "/status");
  if (!status) return true;
  auto at = status->find("\nSigIgn:");
  if (at == std::string::npos) return false;
  // The label takes 8 characters with its newline. Bit n-1 stands for signal n: for 15, a mask of
  // hex 4000 shifted by 14 gives 1.
  std::uint64_t mask = std::strtoull(status->c_str() + at + 8, nullptr, 16);
  return (mask >> (signal - 1)) & 1;
}

std::string describe_processes(const std::vector<process::ProcessIdentity>& list) {
  std::string out;
  for (const auto& p : list) {
    out += std::to_string(p.pid) + ":";
    for (const auto& a : p.argv) out += " " + a;
    out += "\n";
  }
  return out;
}

std::vector<process::ProcessIdentity> outliving(const std::vector<process::ProcessIdentity>& before) {
  auto alive = [](const process::ProcessIdentity& p) {
    // A pid may have passed to a new process, whose start time differs.
    auto now = process::read_process_identity(p.pid);
    return now && now->start_ticks == p.start_ticks;
  };
  std::vector<process::ProcessIdentity> left;
  (void)eventually([&] {
    // Each try starts over, so the list ends up holding the survivors of the last one.
    left.clear();
    for (const auto& p : before)
      if (alive(p)) left.push_back(p);
    return left.empty();
  });
  for (const auto& p : left) (void)process::terminate_recorded(p, {});
  return left;
}

}  // namespace tolvex::testing
