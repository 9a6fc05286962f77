#pragma once
// What a supervisor knows of the program it watches: every process that came
// below it, as it comes (the program is a subreaper, so an orphan whose
// parent exited hangs directly under it, whatever it did to its environment),
// by pid and start ticks; the program's kept token and data folder, as the
// program tells them on the supervisor's stdin; and the record of all that
// in the data folder, for a later start should the supervisor be killed too.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "core/process_internal.h"

namespace tolvex::process::detail {

class SupervisedProgram {
 public:
  SupervisedProgram(pid_t program, std::string prefix);

  // Reads what the program said on `fd` (lines "token <hex>" and "records
  // <data folder>"); false once the program's end is closed.
  bool read_line(int fd);
  // Lists what hangs below the program now and records the newcomers; writes
  // the record when what it knows changed.
  void survey();
  // Everything known that was not kept on purpose.
  LeftBehind left_behind() const;
  // The record is done with: what it names has been ended.
  void forget_records();
  // The run's control group, for the record (empty: none).
  void set_cgroup(std::filesystem::path dir);

 private:
  struct Seen {
    std::uint64_t ticks = 0;
    bool kept = false;
    // Forked and not yet executed: its environment is still its parent's.
    bool before_exec = false;
  };
  void write_records();

  pid_t program_;
  std::uint64_t program_ticks_ = 0;
  std::string prefix_;
  std::string token_;
  std::string pending_;
  std::filesystem::path records_dir_;
  std::unordered_map<pid_t, Seen> seen_;
  // Seen processes that lead a group or a session, by start ticks, while
  // they live.
  std::unordered_map<pid_t, std::uint64_t> leaders_;
  std::filesystem::path cgroup_;
  bool changed_ = false;
};

}  // namespace tolvex::process::detail
