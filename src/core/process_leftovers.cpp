// What a supervised run keeps in its data folder of the processes below it,
// and what a later start on that folder does with what a run killed together
// with its supervisor left there.
//
// One file per run in the folder "supervised" of the data folder, named after
// the run's marker prefix ("<pid>-<start ticks>"):
//   boot <the kernel's boot id>
//   prefix <pid>-<start ticks>
//   token <kept token>
//   cgroup <folder>              (the run's control group, when it has one)
//   seen <pid> <start ticks>     (one line per process seen below the program)

#include "core/process_leftovers.h"

#include <unistd.h>

#include <charconv>
#include <string_view>

#include <fmt/format.h>

#include "core/file_io.h"
#include "core/log.h"
#include "core/process_internal.h"
#include "core/strings.h"

namespace tolvex::process {

namespace fs = std::filesystem;

namespace detail {

namespace {

constexpr std::string_view kRecordsFolder = "supervised";
// A run that saw more processes than this is no record of ours.
constexpr std::uint64_t kRecordsCap = 4 << 20;

template <typename T>
bool number(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "<pid>-<ticks>", both numbers, the pid above 1.
bool is_prefix(std::string_view text, pid_t* pid = nullptr, std::uint64_t* ticks = nullptr) {
  auto dash = text.find('-');
  pid_t p = 0;
  std::uint64_t t = 0;
  if (dash == std::string_view::npos || !number(text.substr(0, dash), p) || !number(text.substr(dash + 1), t) || p <= 1)
    return false;
  if (pid) *pid = p;
  if (ticks) *ticks = t;
  return true;
}

bool is_token(std::string_view text) {
  return !text.empty() && text.size() <= 128 &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

std::string boot_id() {
  auto text = read_small_file("/proc/sys/kernel/random/boot_id");
  return text ? std::string(core::trim(*text)) : std::string();
}

std::string records_text(const LeftBehind& left) {
  std::string out = fmt::format("boot {}\nprefix {}\ntoken {}\n", boot_id(), left.prefix, left.token);
  if (!left.cgroup.empty() && left.cgroup.string().find('\n') == std::string::npos)
    out += fmt::format("cgroup {}\n", left.cgroup.string());
  for (const auto& [pid, ticks] : left.seen) out += fmt::format("seen {} {}\n", pid, ticks);
  return out;
}

std::optional<LeftBehind> parse_records(std::string_view text) {
  LeftBehind left;
  std::string boot;
  while (!text.empty()) {
    auto nl = text.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;  // cut short
    auto line = text.substr(0, nl);
    text.remove_prefix(nl + 1);
    auto space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    auto key = line.substr(0, space);
    auto value = line.substr(space + 1);
    if (key == "boot") {
      boot = std::string(value);
    } else if (key == "prefix" && is_prefix(value)) {
      left.prefix = std::string(value);
    } else if (key == "token" && (value.empty() || is_token(value))) {
      left.token = std::string(value);
    } else if (key == "cgroup" && value.starts_with('/')) {
      left.cgroup = fs::path(std::string(value));
    } else if (key == "seen") {
      auto gap = value.find(' ');
      pid_t pid = 0;
      std::uint64_t ticks = 0;
      if (gap == std::string_view::npos || !number(value.substr(0, gap), pid) ||
          !number(value.substr(gap + 1), ticks) || pid <= 1)
        return std::nullopt;
      left.seen.emplace_back(pid, ticks);
    } else {
      return std::nullopt;
    }
  }
  // Start ticks only name a process within one boot.
  if (left.prefix.empty() || boot.empty() || boot != boot_id()) return std::nullopt;
  return left;
}

Result<core::UniqueFd> records_folder(const fs::path& data_dir, bool create) {
  return core::open_dir_beneath(data_dir, fs::path(kRecordsFolder), create);
}

}  // namespace detail

using namespace detail;

std::size_t end_what_earlier_runs_left(const fs::path& data_dir) {
  std::error_code absent;
  if (fs::symlink_status(data_dir / kRecordsFolder, absent).type() == fs::file_type::not_found) return 0;
  auto folder = records_folder(data_dir, false);
  if (!folder) {
    log::warn("[process] cannot read what earlier runs left in {}: {}", data_dir.string(), folder.error());
    return 0;
  }
  const std::string own = run_marker_prefix(::getpid());
  std::size_t ended = 0;
  // Listed and read through the folder opened without links, each record
  // itself only as a regular file of its own: a link there leads elsewhere.
  auto names = core::entry_names_at(folder->get());
  if (!names) {
    log::warn("[process] cannot read what earlier runs left in {}: {}", data_dir.string(), names.error());
    return 0;
  }
  for (const std::string& name : *names) {
    pid_t pid = 0;
    std::uint64_t ticks = 0;
    // Our own (a restart in place), and temporaries of a write under way.
    if (name == own || !is_prefix(name, &pid, &ticks)) continue;
    auto stat = read_stat(pid);
    // That run is still going: its supervisor ends what it leaves.
    if (stat && stat->start_ticks == ticks && stat->state != 'Z' && stat->state != 'X') continue;
    auto text = core::read_regular_file_capped_at(folder->get(), name, kRecordsCap);
    auto left = text ? parse_records(*text) : std::nullopt;
    if (left && left->prefix == name) {
      if (!left->cgroup.empty() && is_run_cgroup(left->cgroup, left->prefix))
        ended += end_run_cgroup(left->cgroup, left->prefix, left->token);
      auto out = end_left_behind(*left);
      ended += out.signalled.size();
      if (!out.signalled.empty())
        log::info("[process] ended {} process(es) that run {} left", out.signalled.size(), name);
    }
    if (auto removed = core::remove_tree_at(folder->get(), name); !removed)
      log::warn("[process] cannot remove the record of run {}: {}", name, removed.error());
  }
  return ended;
}

}  // namespace tolvex::process
