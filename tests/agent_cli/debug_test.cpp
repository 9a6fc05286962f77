#include "agent_cli/debug.h"

#include <sys/utsname.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/env.h"
#include "support/temp_dir.h"

namespace tolvex::agent_cli {
namespace {

using nlohmann::json;

constexpr const char* kProxyKeys[] = {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY",
                                      "http_proxy", "https_proxy", "all_proxy", "no_proxy"};

struct NoProxies {
  env::ScopedOverrides saved;
  NoProxies() {
    for (auto key : kProxyKeys) env::remove_override(key);
  }
};

TEST(CliDebug, ProxyRedaction) {
  struct Case {
    std::string key, value, shown;
  };
  const Case cases[] = {
      {"HTTPS_PROXY", "http://user:secret@proxy:8080", "http://[redacted]@proxy:8080"},
      {"HTTPS_PROXY", "  http://proxy:8080 ", "  http://proxy:8080 "},
      {"HTTPS_PROXY", "http://@proxy:8080", "http://@proxy:8080"},
      {"HTTPS_PROXY", "http://user:p@ss@proxy", "http://[redacted]@proxy"},
      {"ALL_PROXY", " user:pw@proxy ", "[redacted]@proxy"},
      {"NO_PROXY", "user:pw@host", "user:pw@host"},
      {"no_proxy", "a@b", "a@b"},
      {"HTTP_PROXY", "   ", "   "},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_proxy_env_value(c.key, c.value), c.shown) << c.value;
}

TEST(CliDebug, ProxySnapshotAndDiagnosis) {
  NoProxies none;
  auto empty = proxy_env_snapshot();
  ASSERT_EQ(empty.size(), 8u);
  for (auto key : kProxyKeys) EXPECT_TRUE(empty[key].is_null()) << key;
  EXPECT_EQ(build_proxy_diagnosis(empty), (json{{"category", "missingProxy"},
                                                {"primarySource", nullptr},
                                                {"configuredKeys", json::array()},
                                                {"processEnv", empty},
                                                {"valuesRedacted", true}}));

  env::set_override("NO_PROXY", "localhost");
  env::set_override("http_proxy", "  ");
  auto only_no_proxy = build_proxy_diagnosis(proxy_env_snapshot());
  EXPECT_EQ(only_no_proxy["configuredKeys"], json::array({"NO_PROXY"}));
  EXPECT_EQ(only_no_proxy["category"], "missingProxy");

  env::set_override("https_proxy", "http://me:hunter2@proxy:3128");
  auto snapshot = proxy_env_snapshot();
  EXPECT_EQ(snapshot["https_proxy"], "http://[redacted]@proxy:3128");
  auto diagnosis = build_proxy_diagnosis(snapshot);
  EXPECT_EQ(diagnosis["category"], "proxyConfigured");
  EXPECT_EQ(diagnosis["primarySource"], "processEnv");
  EXPECT_EQ(diagnosis["configuredKeys"], json::array({"NO_PROXY", "https_proxy"}));
}

TEST(CliDebug, DebugInfoFollowsTheSearch) {
  testing::TempHome home;
  NoProxies none;
  env::set_override("NPM_CONFIG_PREFIX", "/opt/npm");
  env::set_override("PATH", "/usr/bin:/bin");
  auto codex = home.write("tools/bin/codex", "#!/bin/sh\n");
  std::filesystem::permissions(codex, std::filesystem::perms::owner_all);
  auto claude = home.write("home/.local/bin/claude", "#!/bin/sh\n");
  std::filesystem::permissions(claude, std::filesystem::perms::owner_all);
  home.write("home/.local/bin/claude.cmd", "");

  auto info = get_cli_debug_info(codex.native());
  struct utsname u;
  ASSERT_EQ(uname(&u), 0);
  EXPECT_EQ(info["platform"], "linux");
  EXPECT_EQ(info["arch"], u.machine);
  EXPECT_EQ(info["resolvedBinaryPath"], codex.native());
  EXPECT_EQ(info["wrapperKind"], "direct");
  EXPECT_EQ(info["codexFound"], codex.native());
  EXPECT_EQ(info["claudeFound"], claude.native()) << "a Codex path does not feed the Claude search";
  EXPECT_TRUE(info["codexStandardWhich"].is_null());
  EXPECT_TRUE(info["claudeStandardWhich"].is_null());
  EXPECT_EQ(info["customBin"], codex.native());
  EXPECT_EQ(info["envVars"]["HOME"], home.home().native());
  EXPECT_EQ(info["envVars"]["PATH"], "/usr/bin:/bin");
  EXPECT_TRUE(info["envVars"]["APPDATA"].is_null());
  EXPECT_TRUE(info["combinedSearchPaths"].get<std::string>().starts_with(codex.parent_path().native() + ":"));
  EXPECT_EQ(info["pathEnvUsed"], info["combinedSearchPaths"]);
  EXPECT_EQ(info["proxyDiagnosis"]["category"], "missingProxy");
  ASSERT_EQ(info["extraSearchPaths"].size(), 12u);
  EXPECT_EQ(info["extraSearchPaths"][6], (json{{"path", (home.home() / ".local/bin").native()},
                                               {"exists", true},
                                               {"isDir", true},
                                               {"hasCodexCmd", false},
                                               {"hasClaudeCmd", true}}));
  EXPECT_EQ(info["extraSearchPaths"][0]["path"], "/opt/homebrew/bin");
  EXPECT_EQ(info["extraSearchPaths"][11]["path"], "/opt/npm/bin");
  EXPECT_EQ(info.size(), 15u);
}

json debug_with(std::optional<std::string> found, std::optional<std::string> which) {
  auto text = [](const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); };
  return json{{"codexFound", text(found)}, {"codexStandardWhich", text(which)},
              {"claudeFound", "/c/claude"}, {"claudeStandardWhich", nullptr}, {"resolvedBinaryPath", " /r/codex "}};
}

TEST(CliDebug, EnvironmentDiagnosisCategories) {
  struct Case {
    std::string engine;
    std::optional<std::string> configured, found, which;
    std::string category;
    bool missed;
    json configured_path;
  };
  const Case cases[] = {
      {"codex", "/missing/codex ", "/a/codex", std::nullopt, "configuredPathMissing", true, "/missing/codex"},
      {"codex", "/missing/codex", "/a/codex", "/a/codex", "configuredPathMissing", false, "/missing/codex"},
      {"codex", "codex", std::nullopt, std::nullopt, "notFound", false, nullptr},
      {"codex", std::nullopt, std::nullopt, "/usr/bin/codex", "resolved", false, nullptr},
      {"codex", std::nullopt, "/a/codex", std::nullopt, "environmentDrift", true, nullptr},
      {"codex", "/bin/sh", "/a/codex", "/b/codex", "pathPrecedenceDiffers", false, "/bin/sh"},
      {"codex", std::nullopt, " /a/codex", "/a/codex ", "resolved", false, nullptr},
      {"CLAUDE", std::nullopt, std::nullopt, std::nullopt, "environmentDrift", true, nullptr},
      {"", std::nullopt, "  ", "", "notFound", false, nullptr},
  };
  for (const auto& c : cases) {
    auto d = build_engine_environment_diagnosis(c.engine, c.configured, debug_with(c.found, c.which));
    EXPECT_EQ(d["category"], c.category) << c.engine << " " << c.configured.value_or("-");
    EXPECT_EQ(d["missedByGuiPath"], c.missed) << c.category;
    EXPECT_EQ(d["configuredPath"], c.configured_path) << c.category;
    EXPECT_EQ(d["configuredPathMissing"], c.category == "configuredPathMissing");
    EXPECT_EQ(d["resolvedBinaryPath"], "/r/codex");
    EXPECT_EQ(d.size(), 8u);
  }
  auto d = build_engine_environment_diagnosis("codex", std::nullopt, debug_with("/a/codex", "/b/codex"));
  EXPECT_EQ(d["message"], "Extended resolver and GUI process PATH resolve different executables.");
  EXPECT_EQ(d["fallbackBinary"], "/a/codex");
  EXPECT_EQ(d["guiPathBinary"], "/b/codex");
}

}  // namespace
}  // namespace tolvex::agent_cli
