/*
 * Checks how an agent's program is located: the folders searched and their order, the way npm's
 * prefix becomes one of those folders, and the files a lookup accepts or passes over. Each test
 * that touches the disk builds a TempHome, sets or removes variables such as PATH, HOME and
 * NPM_CONFIG_PREFIX, and only then calls the code, because the results depend on that environment.
 * Where npm has to be run, a FakeBin script stands in for it. The folder lists come first, and the
 * lookups that walk them follow.
 */
#include "agent_cli/discovery.h"

#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "core/deadline.h"
#include "core/env.h"
#include "core/process.h"
#include "support/fake_bin.h"
#include "support/temp_dir.h"

namespace tolvex::agent_cli {
namespace {

namespace fs = std::filesystem;
using testing::FakeBin;
using testing::TempHome;

// Text is compared rather than fs::path, whose equality goes element by element: "/usr//bin" and
// "/usr/bin" would count as equal there, and a changed spelling would go unnoticed.
std::vector<std::string> strings(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.native());
  return out;
}

// `rel` counts from the temp root, not from the home folder: "home/.local/bin/codex" lands in the
// home folder, "tools/codex" beside it. The mode becomes 0700, which is what lets a search accept
// the file.
fs::path make_executable(const TempHome& home, std::string_view rel) {
  auto p = home.write(rel, "#!/bin/sh\nexit 0\n");
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

// Gives the first match, or -1 when absent. As -1 is below each real index, an EXPECT_GT on two
// results also fails when its left item is missing.
long index_of(const std::vector<std::string>& list, const std::string& item) {
  auto it = std::find(list.begin(), list.end(), item);
  return it == list.end() ? -1 : it - list.begin();
}

TEST(CliSearchPaths, OrderAndDuplicatesInATempHome) {
  TempHome home;
  const auto h = home.home().native();
  // Under .nvm only v20 has a bin folder; "broken" is there to be left out.
  for (const char* d : {".local/bin", ".cargo/bin", ".nvm/versions/node/v20/bin", ".nvm/versions/node/broken"})
    fs::create_directories(home.home() / d);
  fs::create_directories(home.root() / "npm/bin");
  fs::create_directories(home.root() / "tools");
  env::set_override("NPM_CONFIG_PREFIX", (home.root() / "npm").native());
  // PATH holds /usr/bin in two spellings, and .cargo/bin, which the home folders bring in again.
  env::set_override("PATH", "/usr/bin/:/usr//bin:" + h + "/.cargo/bin");

  auto extra = strings(get_extra_search_paths());
  // The fixed home folders are listed whether or not they exist (.bun/bin was not created);
  // filtering happens later, in the seed list.
  std::vector<std::string> expected_extra = {
      "/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin",
      h + "/.local/bin", h + "/.local/share/mise/shims", h + "/.cargo/bin", h + "/.bun/bin",
      h + "/.volta/bin", h + "/.nvm/versions/node/v20/bin", (home.root() / "npm/bin").native()};
  EXPECT_EQ(extra, expected_extra);

  // tools/codex was not created. Its parent folder exists, and that is enough to put "tools"
  // first.
  auto seed = strings(build_seed_search_paths((home.root() / "tools/codex").native(), get_extra_search_paths()));
  // Only positions are checked from here on, since folders such as /opt/homebrew/bin are kept or
  // dropped depending on the machine. The size check guards the indexing below.
  ASSERT_GE(seed.size(), 3u);
  EXPECT_EQ(seed[0], (home.root() / "tools").native());
  EXPECT_EQ(seed[1], "/usr/bin/");  // the first spelling keeps its place
  EXPECT_EQ(seed[2], h + "/.cargo/bin");
  // The fixed list offers "/usr/bin" as well; it too counts as a repeat of "/usr/bin/".
  EXPECT_EQ(index_of(seed, "/usr/bin"), -1);
  EXPECT_EQ(index_of(seed, "/usr//bin"), -1);
  EXPECT_EQ(index_of(seed, h + "/.bun/bin"), -1) << "missing folders are not searched";
  EXPECT_GT(index_of(seed, h + "/.nvm/versions/node/v20/bin"), index_of(seed, h + "/.local/bin"));
  EXPECT_EQ(seed.back(), (home.root() / "npm/bin").native());

  // Both builders must give the seed list joined with ":", without a leading or trailing
  // separator.
  std::string joined;
  for (const auto& s : seed) joined += (joined.empty() ? "" : ":") + s;
  EXPECT_EQ(build_search_paths((home.root() / "tools/codex").native()), joined);
  EXPECT_EQ(build_codex_path_env((home.root() / "tools/codex").native()), joined);
}

TEST(CliSearchPaths, WithoutHomeOnlyTheFixedFoldersAndNpm) {
  TempHome home;
  fs::create_directories(home.root() / "npm/bin");
  // This prefix already ends in "bin", so it is used as it stands and no second "bin" is added.
  env::set_override("NPM_CONFIG_PREFIX", (home.root() / "npm/bin").native());
  env::remove_override("HOME");
  EXPECT_EQ(strings(get_extra_search_paths()),
            (std::vector<std::string>{"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin",
                                      (home.root() / "npm/bin").native()}));
}

// Doubled slashes, a trailing slash and an inner "." make no difference. Case does, ".." is not
// resolved, and a leading "./" still counts, so "./bin" and "bin" are two entries.
TEST(CliSearchPaths, PushUniqueComparesComponents) {
  struct Case {
    std::vector<std::string> list;
    std::string candidate;
    bool added;
  };
  const Case cases[] = {
      {{"/usr/bin"}, "/usr/bin/", false},
      {{"/usr/bin"}, "/usr//bin", false},
      {{"/usr/bin"}, "/usr/./bin", false},
      {{"/usr/bin"}, "/usr/Bin", true},
      {{"/usr/bin"}, "/usr/lib/../bin", true},
      {{"/usr/bin"}, "usr/bin", true},
      {{"./bin"}, "bin", true},
      {{}, "/x", true},
  };
  for (const auto& c : cases) {
    std::vector<fs::path> list(c.list.begin(), c.list.end());
    push_unique_path(list, c.candidate);
    EXPECT_EQ(list.size(), c.list.size() + (c.added ? 1 : 0)) << c.candidate;
    // A repeat must not replace the entry already there; with an empty list the candidate itself
    // becomes the front.
    EXPECT_EQ(list.front().native(), c.list.empty() ? c.candidate : c.list.front());
  }
}

TEST(CliSearchPaths, NpmPrefixToBinFolder) {
  // White space is trimmed, and "undefined" or "null" in any case means no prefix. The last
  // component must be exactly "bin" to be kept: "/opt/npm/sbin" and "/opt/npm/Bin" both get "/bin"
  // appended.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/opt/npm", "/opt/npm/bin"},  {"/opt/npm/bin", "/opt/npm/bin"}, {" /opt/npm/bin\n", "/opt/npm/bin"},
      {"/opt/npm/bin/", "/opt/npm/bin/"}, {"/opt/npm/Bin", "/opt/npm/Bin/bin"}, {"/opt/npm/sbin", "/opt/npm/sbin/bin"},
      {"Undefined", std::nullopt},   {"NULL", std::nullopt},           {"  \n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [prefix, expected] : cases) {
    auto got = resolve_npm_global_bin_dir_from_prefix(prefix);
    EXPECT_EQ(got ? std::optional(got->native()) : std::nullopt, expected) << "[" << prefix << "]";
  }
}

TEST(CliSearchPaths, AsksNpmWhenThePrefixVariableSaysNothing) {
  TempHome home;
  FakeBin bin;
  const auto prefix = home.root() / "global";
  // Exits with 3 unless called with exactly `config get prefix`, so a different npm command line
  // makes the test fail.
  bin.add("npm", "[ \"$*\" = 'config get prefix' ] || exit 3\necho '" + prefix.native() + "'");
  for (const char* unset : {"undefined", "NULL", "  "}) {
    env::set_override("NPM_CONFIG_PREFIX", unset);
    auto extra = get_extra_search_paths();
    ASSERT_FALSE(extra.empty());
    EXPECT_EQ(extra.back(), prefix / "bin") << unset;
  }
}

TEST(CliSearchPaths, AFailingOrHangingNpmAddsNoFolder) {
  TempHome home;
  env::remove_override("NPM_CONFIG_PREFIX");
  {
    FakeBin bin;
    // A believable path on stdout must not count when the exit status is 1.
    bin.add("npm", "echo /somewhere; exit 1");
    auto extra = strings(get_extra_search_paths());
    EXPECT_EQ(index_of(extra, "/somewhere/bin"), -1);
  }
  FakeBin bin;
  const auto pid_file = home.root() / "grandchild.pid";
  // Records the pid of the background sleep, prints a prefix and then blocks in `wait`, so the
  // answer is already written when the time runs out.
  bin.add("npm", "sleep 300 &\necho $! > '" + pid_file.native() + "'\necho /hung\nwait");
  core::ScopedTimeoutOverride short_wait(kNpmPrefixTimeout.name(), std::chrono::seconds(2));
  auto extra = strings(get_extra_search_paths());
  EXPECT_EQ(index_of(extra, "/hung/bin"), -1);
  // Shows that the fake npm really started; without the file there is no pid to follow.
  ASSERT_TRUE(fs::exists(pid_file));
  pid_t grandchild = std::stoi(testing::read_file(pid_file));
  // The group was killed; the orphan is reaped by init soon after.
  auto deadline = core::Deadline::after(std::chrono::seconds(20));
  // The sleep would last 300 seconds, so its end within these 20 comes from the kill, not from
  // running out.
  while (process::pid_alive(grandchild) && !deadline.expired())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(process::pid_alive(grandchild));
}

TEST(CliSearchPaths, ASeparatorInAFolderNameFailsTheJoin) {
  TempHome home;
  env::set_override("NPM_CONFIG_PREFIX", "/opt/npm");
  // ":" separates the entries of PATH, so a folder with that name cannot be written into one.
  fs::create_directories(home.root() / "a:b");
  const std::string configured = (home.root() / "a:b/missing").native();
  EXPECT_EQ(build_search_paths(configured), "");
  EXPECT_EQ(build_codex_path_env(configured), std::nullopt);
  // The extended lookup finds nothing; the plain lookup on PATH still does.
  FakeBin bin;
  auto tool = bin.add("some-tool", "exit 0");
  EXPECT_EQ(find_cli_binary("some-tool", configured), tool);
}

TEST(CliDiscovery, FindsFromConfiguredPathThenSearchPath) {
  TempHome home;
  env::set_override("NPM_CONFIG_PREFIX", "/opt/npm");
  // Leaves out the developer's own PATH, where an installed codex could be found ahead of the one
  // in the temp home.
  env::set_override("PATH", "/usr/bin:/bin");
  auto tools = home.root() / "tools";
  auto codex = make_executable(home, "tools/codex");
  auto user_codex = make_executable(home, "home/.local/bin/codex");

  EXPECT_EQ(find_cli_binary("codex", codex.native()), codex);
  // A folder is returned as configured; starting it reports the problem.
  EXPECT_EQ(find_cli_binary("codex", tools.native()), tools);
  // White space: the untrimmed value does not exist, but its folder is searched first.
  EXPECT_EQ(find_cli_binary("codex", codex.native() + "  "), codex);
  // A bare name or a blank value adds no folder; the home folders are searched.
  EXPECT_EQ(find_cli_binary("codex", std::string("codex")), user_codex);
  EXPECT_EQ(find_cli_binary("codex", std::string("   ")), user_codex);
  EXPECT_EQ(find_cli_binary("codex", std::nullopt), user_codex);
  // Neither the file nor its folder exists, so the configured value adds nothing to the search.
  EXPECT_EQ(find_cli_binary("codex", (home.root() / "nowhere/codex").native()), user_codex);
  EXPECT_EQ(find_cli_binary("no-such-program-here", std::nullopt), std::nullopt);
  // A file that is not executable is passed over by the search.
  home.write("home/.cargo/bin/plain", "data");
  EXPECT_EQ(find_cli_binary("plain", std::nullopt), std::nullopt);
}

TEST(CliDiscovery, WrapperKinds) {
  // Trimmed and compared without regard to case, and only the end of the name counts:
  // "codex.exe.bak" is direct. ".exe" alone still has the suffix, while "exe" lacks the dot.
  const std::pair<std::string, std::string> cases[] = {
      {"C:/tools/CODEX.CMD", "cmd-wrapper"}, {"x.bat", "bat-wrapper"},     {"run.Ps1 ", "ps1-wrapper"},
      {".exe", "exe-binary"},               {"  codex.exe\t", "exe-binary"}, {"exe", "direct"},
      {"/usr/local/bin/codex", "direct"},    {"", "direct"},                {"   ", "direct"},
      {"codex.exe.bak", "direct"},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(wrapper_kind_for_binary(path), kind) << "[" << path << "]";
}

TEST(CliDiscovery, OpenCodeAcceptsOnlyAProgramNamedOpenCode) {
  TempHome home;
  env::set_override("NPM_CONFIG_PREFIX", "/opt/npm");
  env::set_override("PATH", "/usr/bin:/bin");
  auto mixed = make_executable(home, "a/OpenCode");
  auto exe = make_executable(home, "b/opencode.exe");
  // Executable and close in name, yet refused: the name has to match as a whole, not by its
  // beginning.
  make_executable(home, "c/opencode-beta");

  EXPECT_EQ(resolve_safe_opencode_binary(mixed.native()), mixed);
  EXPECT_EQ(resolve_safe_opencode_binary(" " + exe.native() + " "), exe);
  // The errors from here on need the searched folders to hold no opencode, so the copy in
  // .local/bin is made only after them.
  EXPECT_EQ(resolve_safe_opencode_binary("/bin/sh"), std::unexpected(std::string("OpenCode CLI not found")));
  EXPECT_EQ(resolve_safe_opencode_binary((home.root() / "c/opencode-beta").native()),
            std::unexpected(std::string("OpenCode CLI not found")));
  EXPECT_EQ(resolve_safe_opencode_binary(std::nullopt), std::unexpected(std::string("OpenCode CLI not found")));

  // An ignored configured path falls back to the search.
  auto found = make_executable(home, "home/.local/bin/opencode");
  EXPECT_EQ(resolve_safe_opencode_binary("/bin/sh"), found);
  EXPECT_EQ(resolve_safe_opencode_binary((home.root() / "c/opencode-beta").native()), found);
}

}  // namespace
}  // namespace tolvex::agent_cli
