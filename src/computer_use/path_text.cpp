#include "computer_use/path_text.h"

#include <system_error>

#include "core/strings.h"
#include "core/unicode.h"

namespace tolvex::computer_use {

namespace fs = std::filesystem;

HostPlatform HostPlatform::of_build() {
#ifdef __APPLE__
  return HostPlatform{.os = "macos"};
#else
  return HostPlatform{.os = "linux"};
#endif
}

fs::path HostPlatform::applications_dir() const {
  if (root.empty()) return "/Applications";
  return root / "Applications";
}

std::optional<fs::path> HostPlatform::executable_path() const {
  if (executable) return executable;
  std::error_code ec;
  auto path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
}

std::optional<std::string> path_to_string(const fs::path& path) {
  const std::string& text = path.native();
  if (!unicode::is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::optional<std::string> current_host_path(const HostPlatform& platform) {
  auto path = platform.executable_path();
  if (!path) return std::nullopt;
  return path_to_string(*path);
}

std::optional<std::string> output_snippet(std::string_view text) {
  std::string joined;
  for (auto word : unicode::split_white_space(text)) {
    if (word.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  if (joined.empty()) return std::nullopt;
  if (unicode::scalar_count(joined) <= kOutputSnippetChars) return joined;
  std::string cut(unicode::truncate_scalars(joined, kOutputSnippetChars));
  cut += "...";
  return cut;
}

fs::path normalize_path(const fs::path& path) {
  fs::path out;
  for (const auto& part : path) {
    if (part == ".") continue;
    if (part.empty()) continue;  // the trailing separator's empty name
    out /= part;
  }
  return out;
}

std::string ascii_lower(std::string_view text) { return core::ascii_lower(text); }

}  // namespace tolvex::computer_use
