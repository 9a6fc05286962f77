#pragma once
// What a run killed together with its supervisor (`pkill -9 tolvex` takes
// both) left running: its supervisor keeps the processes it saw below the
// program in the data folder, and the next start on that folder ends those
// still the same processes.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/fd.h"
#include "core/result.h"

namespace tolvex::process {

// For a start that holds `data_dir`: ends (SIGKILL) what each earlier run on
// it that is gone left, by identity (pid and start ticks) and run marker,
// sparing what was kept on purpose, and removes that run's record. Runs still
// going are left to their own supervisors. Returns how many processes got a
// signal.
std::size_t end_what_earlier_runs_left(const std::filesystem::path& data_dir);

namespace detail {
struct LeftBehind;
// The record of a run, and its reading (nullopt when malformed or of another
// boot of the machine).
std::string records_text(const LeftBehind& left);
std::optional<LeftBehind> parse_records(std::string_view text);
// The folder of the records in a data folder, opened; made when missing only
// for a write (a run that ends, or a start that finds none, makes nothing).
Result<core::UniqueFd> records_folder(const std::filesystem::path& data_dir, bool create);
std::string boot_id();
}  // namespace detail

}  // namespace tolvex::process
