/*
 * Finds the agent programs and the Node.js folder for tests, and turns that folder into search
 * paths and login profiles. The folder is worked out once, and the three functions after it build
 * on it.
 */
#include "support/peers.h"

#include <stdlib.h>
#include <unistd.h>

#include "core/env.h"
#include "core/process.h"
#include "support/temp_dir.h"

namespace tolvex::testing {

PeerLookup find_peer(std::string_view name) {
  PeerLookup lookup;
  auto dir = env::get("TOLVEX_PEERS_DIR");
  if (!dir || dir->empty()) {
    lookup.why = std::string(name) + " is not installed: TOLVEX_PEERS_DIR is unset (scripts/peers.sh)";
    return lookup;
  }
  // Set before the access check, so a missing program fails the test, while the return above
  // leaves it false and skips.
  lookup.required = true;
  auto bin = std::filesystem::path(*dir) / "node_modules" / ".bin" / std::string(name);
  if (::access(bin.c_str(), X_OK) != 0) {
    lookup.why = bin.string() + " is missing or not executable: run scripts/peers.sh";
    return lookup;
  }
  lookup.path = bin;
  return lookup;
}

std::optional<std::filesystem::path> chosen_node_dir() {
  // Kept from the first call on: later changes to PATH have no effect.
  static const auto dir = []() -> std::optional<std::filesystem::path> {
    const char* path = ::getenv("PATH");
    auto node = process::find_executable("node", {{"PATH", path ? path : ""}});
    if (!node) return std::nullopt;
    auto folder = std::filesystem::path(*node).parent_path();
    if (folder == "/usr/bin" || folder == "/bin" || folder == "/usr/local/bin") return std::nullopt;
    return folder;
  }();
  return dir;
}

std::string plain_path_with_node() {
  std::string plain = "/usr/bin:/bin";
  auto dir = chosen_node_dir();
  return dir ? dir->string() + ":" + plain : plain;
}

void write_login_profile(const std::filesystem::path& home, const std::vector<std::filesystem::path>& dirs) {
  std::string first;
  for (const auto& d : dirs) first += d.string() + ":";
  if (auto node = chosen_node_dir()) first += node->string() + ":";
  // The shell expands $PATH at login. With dirs {/a} and node in /n/bin the line is
  // PATH="/a:/n/bin:$PATH"; each entry brings its own colon, so none leaves no empty entry.
  write_file(home / ".profile", "PATH=\"" + first + "$PATH\"\nexport PATH\n");
}

void ensure_login_profile(const std::map<std::string, std::string>& env) {
  auto home = env.find("HOME");
  if (home == env.end() || home->second.empty() || !chosen_node_dir()) return;
  std::error_code ec;
  // With ec, a failed check doesn't throw but counts as no profile.
  if (std::filesystem::exists(std::filesystem::path(home->second) / ".profile", ec)) return;
  write_login_profile(home->second);
}

}  // namespace tolvex::testing
