/*
 * Works out a usable thread count from the scheduler's affinity mask and then lowers it to the
 * cgroup CPU quota. For the quota, the process's cgroup lines give a hierarchy and a group path,
 * the mount table turns these into a directory, and the quota files from the mount point down to
 * that directory are read, the smallest winning. A missing or unreadable piece on the quota side
 * means no limit from there, whereas a mask that cannot be read leaves no answer at all.
 */
#include "core/cpu_count.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::core {

namespace {

namespace fs = std::filesystem;

// An empty file gives an empty string; only a file that cannot be opened gives nullopt.
std::optional<std::string> read_small_file(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Gives at least one part and keeps empty ones: "a,,b" gives three, and text ending in the
// separator ends with an empty part. The parts are views, so the text must outlive them.
std::vector<std::string_view> split_on(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// The whole text must be digits once trailing newlines and spaces are gone: "100000\n" gives
// 100000, while "max", "-1", an empty text or an overflowing number gives nullopt.
std::optional<unsigned long long> parse_count(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  unsigned long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// mountinfo writes a space in a path as \040 (octal escapes).
std::string unescape_mount_path(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Three characters must follow the backslash; otherwise it is copied as it stands.
    if (text[i] == '\\' && i + 3 < text.size() &&
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 1, text.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                    [](char c) { return c >= '0' && c <= '7'; })) {
      // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, the space.
      out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

enum class CgroupVersion { V1, V2 };

// Where the process's cgroup directory lies: the mount of that hierarchy whose
// root contains the process's cgroup path, and the path below the mount.
struct CgroupDir {
  fs::path mount;
  fs::path below;
};

std::optional<CgroupDir> find_cgroup_dir(const fs::path& root, CgroupVersion version, std::string_view group_path) {
  auto mountinfo = read_small_file(root / "proc/self/mountinfo");
  if (!mountinfo) return std::nullopt;
  for (auto line : split_on(*mountinfo, '\n')) {
    auto fields = split_on(line, ' ');
    // A mountinfo line has a varying number of optional fields before the lone "-", so the type
    // and the options are counted from the dash, not from the line's start.
    auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
    if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
    std::string_view type = dash[1];
    if (version == CgroupVersion::V2 && type != "cgroup2") continue;
    if (version == CgroupVersion::V1) {
      if (type != "cgroup") continue;
      // In v1 each controller set has its own mount, and the superblock options name its
      // controllers.
      auto options = split_on(dash[3], ',');
      if (std::find(options.begin(), options.end(), std::string_view("cpu")) == options.end()) continue;
    }
    std::string mount_root = unescape_mount_path(fields[3]);
    std::string_view group = group_path;
    if (mount_root != "/") {
      // The root must match up to a path boundary: "/docker/abc" contains "/docker/abc/app",
      // leaving "app" below the mount, but not "/docker/abcd".
      if (!group.starts_with(mount_root) || (group.size() > mount_root.size() && group[mount_root.size()] != '/'))
        continue;
      group.remove_prefix(mount_root.size());
    }
    while (group.starts_with('/')) group.remove_prefix(1);
    // A cgroup outside this namespace's view ("/../other") has no directory here.
    fs::path below(group);
    if (std::find(below.begin(), below.end(), fs::path("..")) != below.end()) return std::nullopt;
    fs::path mount = unescape_mount_path(fields[4]);
    // relative_path() drops the leading slash, because joining an absolute path would replace root
    // and read the real system instead of the given tree.
    return CgroupDir{.mount = root / mount.relative_path(), .below = below};
  }
  return std::nullopt;
}

// Whole CPUs of one directory's quota; none when it sets none.
std::optional<unsigned long long> quota_in(const fs::path& dir, CgroupVersion version) {
  std::optional<unsigned long long> quota, period;
  if (version == CgroupVersion::V2) {
    auto text = read_small_file(dir / "cpu.max");
    if (!text) return std::nullopt;
    auto parts = split_on(*text, ' ');
    if (parts.size() != 2) return std::nullopt;  // "max 100000": no limit
    quota = parse_count(parts[0]);
    period = parse_count(parts[1]);
  } else {
    auto quota_text = read_small_file(dir / "cpu.cfs_quota_us");
    auto period_text = read_small_file(dir / "cpu.cfs_period_us");
    if (!quota_text || !period_text) return std::nullopt;
    quota = parse_count(*quota_text);  // "-1": no limit
    period = parse_count(*period_text);
  }
  // An unlimited group ends here, as "max" and "-1" do not parse; the zero check keeps the
  // division below defined.
  if (!quota || !period || *period == 0) return std::nullopt;
  // 250000 / 100000 gives 2 whole CPUs; 50000 / 100000 gives 0 and is raised to 1.
  return std::max<unsigned long long>(1, *quota / *period);
}

}  // namespace

std::optional<unsigned> cgroup_cpu_limit(const fs::path& root) {
  auto groups = read_small_file(root / "proc/self/cgroup");
  if (!groups) return std::nullopt;
  std::optional<unsigned long long> limit;
  for (auto line : split_on(*groups, '\n')) {
    // "0::/user.slice/app" (v2) or "4:cpu,cpuacct:/docker/abc" (v1)
    auto fields = split_on(line, ':');
    // Also skips the empty part after the file's last newline.
    if (fields.size() < 3) continue;
    // Takes the rest of the line instead of the third field, since a path may itself contain
    // colons. For "4:cpu,cpuacct:/docker/abc" it starts at 1 + 11 + 2 = 14.
    std::string_view group_path = line.substr(fields[0].size() + fields[1].size() + 2);
    CgroupVersion version;
    if (fields[0] == "0" && fields[1].empty()) {
      version = CgroupVersion::V2;
    } else {
      auto controllers = split_on(fields[1], ',');
      // Compares whole names, so "cpuset" or "cpuacct" alone does not count as "cpu".
      if (std::find(controllers.begin(), controllers.end(), std::string_view("cpu")) == controllers.end()) continue;
      version = CgroupVersion::V1;
    }
    auto dir = find_cgroup_dir(root, version, group_path);
    if (!dir) continue;
    // A parent's quota bounds its children too.
    fs::path at = dir->mount;
    if (auto quota = quota_in(at, version)) limit = std::min(limit.value_or(*quota), *quota);
    // For a below of "a/b" this reads a, then a/b. With 4 CPUs at the mount, 2 at a and none set
    // at a/b, the limit is 2.
    for (const auto& part : dir->below) {
      at /= part;
      if (auto quota = quota_in(at, version)) limit = std::min(limit.value_or(*quota), *quota);
    }
  }
  if (!limit) return std::nullopt;
  // Capped at 1048576 so that the cast to unsigned cannot cut off high bits.
  return static_cast<unsigned>(std::min<unsigned long long>(*limit, 1u << 20));
}

std::optional<unsigned> available_parallelism() {
  std::optional<unsigned> count;
  // The mask may be wider than cpu_set_t's 1024 CPUs; grow until it fits.
  for (std::size_t cpus = 1024; cpus <= (1u << 20) && !count; cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (!set) return std::nullopt;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    if (sched_getaffinity(0, size, set) == 0) {
      count = static_cast<unsigned>(CPU_COUNT_S(size, set));
    } else if (errno != EINVAL) {
      CPU_FREE(set);
      return std::nullopt;
    }
    CPU_FREE(set);
  }
  // Also reached with no count when even the largest set was refused.
  if (!count || *count == 0) return std::nullopt;
  // Both numbers are at least 1 here, so the result is too: 16 CPUs in the mask with a quota of 4
  // gives 4, and 2 in the mask stays 2.
  if (auto limit = cgroup_cpu_limit()) count = std::min(*count, *limit);
  return count;
}

}  // namespace tolvex::core
