#pragma once
// Paths and child output as computer-use answers show them, and the one view
// of the platform every computer-use entry point is handed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::computer_use {

// What the module knows of the machine it runs on. Nothing else in the module
// asks the OS what it is, so tests describe a macOS host on this machine.
struct HostPlatform {
  // The build's OS name: "macos" or "linux".
  std::string os;
  // Put in front of the absolute "/Applications" folder (empty in the product).
  std::filesystem::path root;
  // The running executable; none reads /proc/self/exe at each call.
  std::optional<std::filesystem::path> executable;

  static HostPlatform of_build();
  bool is_macos() const { return os == "macos"; }
  std::filesystem::path applications_dir() const;
  std::optional<std::filesystem::path> executable_path() const;
};

// The path as UTF-8 text; none when its bytes are not valid UTF-8.
std::optional<std::string> path_to_string(const std::filesystem::path& path);

// The running executable's path as text.
std::optional<std::string> current_host_path(const HostPlatform& platform);

// White-space runs as single spaces, trimmed, cut to 240 characters plus "...";
// none when nothing is left.
std::optional<std::string> output_snippet(std::string_view text);
inline constexpr std::size_t kOutputSnippetChars = 240;

// Rebuilt component by component: repeated separators and "." go, ".." stays.
std::filesystem::path normalize_path(const std::filesystem::path& path);

// The text with the ASCII letters lower-cased.
std::string ascii_lower(std::string_view text);

}  // namespace tolvex::computer_use
