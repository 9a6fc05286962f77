#pragma once
// The real agent programs the tests run, as scripts/peers.sh pins them into
// $TOLVEX_PEERS_DIR/node_modules/.bin/<name>.
//
//   TEST(Codex, Turn) {
//     TOLVEX_REQUIRE_PEER(codex, "codex");   // a std::filesystem::path
//     ...
//   }
//
// Without TOLVEX_PEERS_DIR (a bare ctest run) a test that needs a peer is
// skipped; with it (scripts/test.sh sets it) a missing program is a failure,
// so a broken install cannot pass as skipped tests.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::testing {

struct PeerLookup {
  std::optional<std::filesystem::path> path;  // the program, when found
  bool required = false;                      // TOLVEX_PEERS_DIR is set
  std::string why;                            // why it was not found
};

PeerLookup find_peer(std::string_view name);

// "/usr/bin:/bin" behind the folder of the node this process finds on PATH:
// a plain search path on which the agents' node scripts still run on the
// Node.js the scripts chose (a system one may be too old for them).
std::string plain_path_with_node();

// The folder of the Node.js the tests run on: the first node on this
// process's PATH as it started (ctest and scripts/env.sh put the chosen one
// there), unless that is a system folder, which a login shell searches anyway.
std::optional<std::filesystem::path> chosen_node_dir();

// Writes home/.profile, what a login shell reads there, putting `dirs` and
// then chosen_node_dir() first on its PATH. The programs under test take PATH
// from the user's login shell, whose system folders would otherwise put the
// system's own node (Debian's 18, too old for the agents) before the chosen
// one, as a user with a newer Node.js elsewhere has their profile do.
void write_login_profile(const std::filesystem::path& home, const std::vector<std::filesystem::path>& dirs = {});

// The same for the home (HOME of `env`) of a program about to start, unless
// that home has a profile of its own already.
void ensure_login_profile(const std::map<std::string, std::string>& env);

}  // namespace tolvex::testing

// Declares `const std::filesystem::path var`, or ends the test: skipped when
// peers are not installed, failed when they should be.
#define TOLVEX_REQUIRE_PEER(var, name)                                       \
  const auto var##_lookup_ = ::tolvex::testing::find_peer(name);            \
  if (!var##_lookup_.path) {                                                \
    if (var##_lookup_.required) GTEST_FAIL() << var##_lookup_.why;          \
    GTEST_SKIP() << var##_lookup_.why;                                      \
  }                                                                         \
  const std::filesystem::path var = *var##_lookup_.path
