#include "support/peers.h"

#include <unistd.h>

#include "core/env.h"
#include "core/process.h"

namespace tolvex::testing {

PeerLookup find_peer(std::string_view name) {
  PeerLookup lookup;
  auto dir = env::get("TOLVEX_PEERS_DIR");
  if (!dir || dir->empty()) {
    lookup.why = std::string(name) + " is not installed: TOLVEX_PEERS_DIR is unset (scripts/peers.sh)";
    return lookup;
  }
  lookup.required = true;
  auto bin = std::filesystem::path(*dir) / "node_modules" / ".bin" / std::string(name);
  if (::access(bin.c_str(), X_OK) != 0) {
    lookup.why = bin.string() + " is missing or not executable: run scripts/peers.sh";
    return lookup;
  }
  lookup.path = bin;
  return lookup;
}

std::string plain_path_with_node() {
  std::string plain = "/usr/bin:/bin";
  auto node = process::find_executable("node", env::snapshot());
  if (!node) return plain;
  auto dir = std::filesystem::path(*node).parent_path().string();
  if (dir == "/usr/bin" || dir == "/bin") return plain;
  return dir + ":" + plain;
}

}  // namespace tolvex::testing
