/*
 * Builds throwaway Codex folders, runs detection on them and compares the complete serialized
 * status with text assembled from the scenario. Each scenario pairs a function that writes files
 * into a ComputerUseTree with an Expect, whose paths are functions too, because the tree's root is
 * known only once a run has created it. expected_text joins the two, so a new, missing or moved
 * key in the answer fails every scenario. The later tests look at single steps: an unreadable
 * configuration, the command path in a descriptor and the numbers in a version folder.
 */
#include <gtest/gtest.h>

#include <functional>

#include "computer_use/detection.h"
#include "computer_use/tree.h"
#include "core/env.h"
#include "core/file_io.h"
#include "types/json_io.h"

namespace tolvex::testing {
namespace {

namespace fs = std::filesystem;
using computer_use::resolve_activation_context;
using OptPath = std::function<std::optional<fs::path>(const ComputerUseTree&)>;

// Holds the values for macOS. On Linux expected_text replaces status, reasons and guidance, while
// the flags and paths must hold on both platforms. A path function left empty means the key is
// expected as null.
struct Expect {
  std::string status;
  bool app = false, detected = false, enabled = false;
  std::vector<std::string> reasons, guidance;
  OptPath manifest, helper, descriptor, marketplace;
  bool activation = true;
};

// Null comes about in two ways: no function was given, or the function found no path for this
// tree.
nlohmann::ordered_json path_or_null(const OptPath& f, const ComputerUseTree& t) {
  if (!f) return nullptr;
  auto p = f(t);
  return p ? nlohmann::ordered_json(p->string()) : nlohmann::ordered_json(nullptr);
}

// The answer written out key by key, in the order the page reads it.
std::string expected_text(const ComputerUseTree& t, const Expect& e, const std::string& platform,
                          const nlohmann::ordered_json& message = nullptr) {
  // ordered_json keeps the order of insertion, whereas plain json would sort the keys. The
  // comparison is on text, so the order of these assignments matters.
  nlohmann::ordered_json host;
  host["displayName"] = "tolvex";
  host["executablePath"] = t.executable.string();
  host["identifier"] = nullptr;
  host["teamIdentifier"] = nullptr;
  host["backendMode"] = "local";
  host["hostRole"] = "unknown";
  host["launchMode"] = "unknown";
  // This text is expected in the macOS runs as well, so they rely on codesign not being found.
  host["signingSummary"] = "codesign unavailable: " + core::os_error_text(ENOENT);
  nlohmann::ordered_json continuity;
  // No scenario records a host, so this part is the same for all of them.
  continuity["kind"] = "no_successful_host";
  continuity["diagnosticMessage"] =
      "No successful Computer Use authorization host has been recorded for this app data directory yet.";
  continuity["currentHost"] = host;
  continuity["lastSuccessfulHost"] = nullptr;
  continuity["driftFields"] = nlohmann::ordered_json::array();
  nlohmann::ordered_json s;
  bool linux_build = platform != "macos";
  s["featureEnabled"] = true;
  // The activation flag is reported on its own; switching it off changes neither the status nor
  // the reasons.
  s["activationEnabled"] = e.activation;
  // Only status, reasons and guidance depend on the platform. A Linux answer must still carry the
  // plugin flags and paths found on disk.
  s["status"] = linux_build ? "unsupported" : e.status;
  s["platform"] = platform;
  s["codexAppDetected"] = e.app;
  s["pluginDetected"] = e.detected;
  s["pluginEnabled"] = e.enabled;
  s["blockedReasons"] = linux_build ? std::vector<std::string>{"platform_unsupported"} : e.reasons;
  s["guidanceCodes"] = linux_build ? std::vector<std::string>{"unsupported_platform"} : e.guidance;
  s["codexConfigPath"] = (t.codex_home() / "config.toml").string();
  s["pluginManifestPath"] = path_or_null(e.manifest, t);
  s["helperPath"] = path_or_null(e.helper, t);
  s["helperDescriptorPath"] = path_or_null(e.descriptor, t);
  s["marketplacePath"] = path_or_null(e.marketplace, t);
  s["diagnosticMessage"] = message;
  s["authorizationContinuity"] = continuity;
  return json_text(s);
}

// rel is captured by value because the returned function is called long after this one has
// returned.
OptPath in_cache(std::string rel) {
  return [rel](const ComputerUseTree& t) { return std::optional(t.cache_root() / rel); };
}

// Reasons and guidance correspond by position: helper_bridge_unverified goes with
// verify_helper_bridge, and so on. The verified scenario drops the first entry of both lists.
const std::vector<std::string> kHelperReasons{"helper_bridge_unverified", "permission_required", "approval_required"};
const std::vector<std::string> kHelperGuidance{"verify_helper_bridge", "grant_system_permissions",
                                               "review_allowed_apps"};

// A disable_switch without a value leaves the environment variable alone, while an empty string
// sets it to empty; the two are separate situations.
struct DetectionCase {
  std::string name;
  std::function<void(const ComputerUseTree&)> arrange;
  Expect expect;
  bool verify = false;  // the session verified the detected helper
  std::optional<std::string> disable_switch;
};

std::vector<DetectionCase> detection_cases() {
  // The expectation for a usable helper in cache folder v. Even then the status is blocked, since
  // verification, permissions and approvals are still outstanding.
  auto helper_in = [](std::string v) {
    return Expect{.status = "blocked",
                  .detected = true,
                  .enabled = true,
                  .reasons = kHelperReasons,
                  .guidance = kHelperGuidance,
                  .manifest = in_cache(v + "/.codex-plugin/plugin.json"),
                  .helper = in_cache(v + "/bin/helper"),
                  .descriptor = in_cache(v + "/.mcp.json")};
  };
  // The expectation when the manifest is found but no helper can be used. The descriptor path is
  // still reported if the file exists, even though its content was refused.
  auto helper_missing = [](std::string v, bool descriptor) {
    return Expect{.status = "blocked",
                  .detected = true,
                  .enabled = true,
                  .reasons = {"helper_missing"},
                  .guidance = {"verify_helper_installation"},
                  .manifest = in_cache(v + "/.codex-plugin/plugin.json"),
                  .descriptor = descriptor ? in_cache(v + "/.mcp.json") : OptPath{}};
  };
  std::vector<DetectionCase> cases;
  cases.push_back({"cache and config without an app",
                   [](const ComputerUseTree& t) {
                     t.enable_plugin();
                     t.add_cached_helper("1.0.0");
                   },
                   helper_in("1.0.0")});
  // An enabled entry in the configuration is enough to count as detected, without any manifest on
  // disk. The missing helper is then the only reason.
  cases.push_back({"config alone",
                   [](const ComputerUseTree& t) { t.enable_plugin(); },
                   Expect{.status = "blocked",
                          .detected = true,
                          .enabled = true,
                          .reasons = {"helper_missing"},
                          .guidance = {"verify_helper_installation"}}});
  // The helper is found and unverified here, yet plugin_disabled is the only reason: the helper
  // reasons are not listed while the plugin is off.
  cases.push_back({"manifest without config",
                   [](const ComputerUseTree& t) { t.add_cached_helper("1.0.0"); },
                   Expect{.status = "blocked",
                          .detected = true,
                          .reasons = {"plugin_disabled"},
                          .guidance = {"enable_official_plugin"},
                          .manifest = in_cache("1.0.0/.codex-plugin/plugin.json"),
                          .helper = in_cache("1.0.0/bin/helper"),
                          .descriptor = in_cache("1.0.0/.mcp.json")}});
  // Versions compare as numbers, 10 against 9; compared as text, "1.9.0" would win because '9'
  // sorts after '1'. The older version is added last, so picking the latest addition would fail
  // too.
  cases.push_back({"1.10.0 is newer than 1.9.0",
                   [](const ComputerUseTree& t) {
                     t.enable_plugin();
                     t.add_cached_helper("1.10.0");
                     t.add_cached_helper("1.9.0");
                   },
                   helper_in("1.10.0")});
  // The shorter label is added last and still loses, so the order of creation does not decide here
  // either.
  cases.push_back({"2.0.0 wins over 2.0 by its label",
                   [](const ComputerUseTree& t) {
                     t.enable_plugin();
                     t.add_cached_helper("2.0.0");
                     t.add_cached_helper("2.0");
                   },
                   helper_in("2.0.0")});
  // Neither server is named computer-use, and with two of them there is no single one to fall back
  // on. The app's descriptor points at /bin/sh and would supply a helper, so the null helperPath
  // shows that a refused cached descriptor ends the search.
  cases.push_back({"two unnamed servers, and the app's descriptor is not tried",
                   [](const ComputerUseTree& t) {
                     t.enable_plugin();
                     t.add_version("1.0.0", json_text(nlohmann::json{
                                                {"mcpServers",
                                                 {{"a", {{"command", "/bin/true"}}}, {"b", {{"command", "/bin/true"}}}}}}));
                     write_file(t.bundled() / "plugins" / "computer-use" / ".mcp.json",
                                ComputerUseTree::descriptor_text("/bin/sh", {}));
                   },
                   [&] {
                     // Writing below bundled() also makes the app count as detected, which the
                     // shared expectation does not include.
                     auto e = helper_missing("1.0.0", true);
                     e.app = true;
                     return e;
                   }()});
  // One entry that is not a string spoils the whole descriptor, although its command /bin/sh could
  // be used.
  cases.push_back({"args holding a number",
                   [](const ComputerUseTree& t) {
                     t.enable_plugin();
                     t.add_version("1.0.0", R"({"mcpServers":{"computer-use":{"command":"/bin/sh","args":["mcp",1]}}})");
                   },
                   helper_missing("1.0.0", true)});
  cases.push_back({"a relative command under cwd \".\"",
                   [](const ComputerUseTree& t) {
                     t.enable_plugin();
                     t.add_cached_helper("3.1");
                   },
                   helper_in("3.1")});
  // With no cached version, the helper comes from the app's own descriptor. The manifest path
  // therefore stays null, and the absolute command is reported unchanged.
  cases.push_back({"an app with its marketplace and descriptor",
                   [](const ComputerUseTree& t) {
                     t.enable_plugin();
                     write_file(t.bundled() / ".agents" / "plugins" / "marketplace.json", "{}");
                     write_file(t.bundled() / "plugins" / "computer-use" / ".mcp.json",
                                ComputerUseTree::descriptor_text("/bin/sh", {"mcp"}));
                   },
                   Expect{.status = "blocked",
                          .app = true,
                          .detected = true,
                          .enabled = true,
                          .reasons = kHelperReasons,
                          .guidance = kHelperGuidance,
                          .helper = [](const ComputerUseTree&) { return std::optional<fs::path>("/bin/sh"); },
                          .descriptor =
                              [](const ComputerUseTree& t) {
                                return std::optional(t.bundled() / "plugins" / "computer-use" / ".mcp.json");
                              },
                          .marketplace =
                              [](const ComputerUseTree& t) {
                                return std::optional(t.bundled() / ".agents" / "plugins" / "marketplace.json");
                              }}});
  // Verification removes only the bridge reason and its guidance; permissions and approvals keep
  // the status blocked.
  auto verified = helper_in("1.0.0");
  verified.reasons = {"permission_required", "approval_required"};
  verified.guidance = {"grant_system_permissions", "review_allowed_apps"};
  cases.push_back({"a verified helper is still blocked",
                   [](const ComputerUseTree& t) {
                     t.enable_plugin();
                     t.add_cached_helper("1.0.0");
                   },
                   verified, true});
  // " TRUE " switches activation off, so the value is trimmed and its letter case ignored. "0",
  // "off" and an empty value leave activation on, so merely setting the variable is not enough.
  for (auto [value, enabled] : {std::pair{" TRUE ", false}, {"0", true}, {"off", true}, {"", true}}) {
    auto e = helper_in("1.0.0");
    e.activation = enabled;
    cases.push_back({std::string("switch \"") + value + "\"",
                     [](const ComputerUseTree& t) {
                       t.enable_plugin();
                       t.add_cached_helper("1.0.0");
                     },
                     e, false, value});
  }
  return cases;
}

// Every scenario runs once per platform, each time in a new tree, so files from one run cannot
// affect the next.
TEST(ComputerUseDetection, WholeAnswersOnMacosAndLinux) {
  for (const auto& c : detection_cases()) {
    for (std::string os : {"macos", "linux"}) {
      SCOPED_TRACE(c.name + " on " + os);
      ComputerUseTree t;
      // Declared inside the loop and before the override is set, so that a switch from one
      // scenario does not carry over into the next.
      env::ScopedOverrides saved;
      if (c.disable_switch) env::set_override("RAVIK_DISABLE_COMPUTER_USE_ACTIVATION", *c.disable_switch);
      c.arrange(t);
      std::optional<computer_use::ComputerUseActivationVerification> previous;
      if (c.verify) {
        // A verification can only be made from the snapshot of an earlier detection, so the same
        // tree is detected twice: first without a verification, then with the one derived here.
        // The assertion keeps an empty result from passing as an unverified run.
        auto first = resolve_activation_context(t.platform(os), std::nullopt, types::BackendMode::Local,
                                                t.continuity_path());
        previous = computer_use::ComputerUseActivationVerification::from_snapshot(first.snapshot);
        ASSERT_TRUE(previous);
      }
      auto context = resolve_activation_context(t.platform(os), previous, types::BackendMode::Local,
                                                t.continuity_path());
      EXPECT_EQ(types::to_answer_form(context.status), expected_text(t, c.expect, os));
    }
  }
}

TEST(ComputerUseDetection, UnparsableConfigIsReportedAndDetectionGoesOn) {
  ComputerUseTree t;
  // The table header is never closed, so the parser rejects the whole file.
  t.write_config("[plugins\nenabled = ");
  t.add_cached_helper("1.0.0");
  auto status = resolve_activation_context(t.platform(), std::nullopt, types::BackendMode::Local,
                                           t.continuity_path())
                    .status;
  ASSERT_TRUE(status.diagnostic_message);
  auto prefix = "failed to parse codex config " + (t.codex_home() / "config.toml").string() + ": ";
  // The prefix is fixed by the program, but the rest is the parser's own wording; the test only
  // requires that there is some.
  EXPECT_TRUE(status.diagnostic_message->starts_with(prefix)) << *status.diagnostic_message;
  EXPECT_GT(status.diagnostic_message->size(), prefix.size());
  // A configuration that cannot be parsed counts as not enabling the plugin, hence
  // plugin_disabled, while the cached manifest and helper are still found.
  Expect e{.status = "blocked",
           .detected = true,
           .reasons = {"plugin_disabled"},
           .guidance = {"enable_official_plugin"},
           .manifest = in_cache("1.0.0/.codex-plugin/plugin.json"),
           .helper = in_cache("1.0.0/bin/helper"),
           .descriptor = in_cache("1.0.0/.mcp.json")};
  // The message just checked is passed back in, so the rest of the answer can be compared exactly
  // without pinning the parser's wording.
  EXPECT_EQ(types::to_answer_form(status), expected_text(t, e, "macos", *status.diagnostic_message));
}

// The configuration as the real codex accepts it, beside a provider table.
TEST(ComputerUseDetection, ReadsThePluginSwitchBesideOtherTables) {
  ComputerUseTree t;
  t.write_config(
      "model = \"gpt-5.5\"\nmodel_provider = \"fake\"\n\n[model_providers.fake]\nname = \"fake\"\n"
      "base_url = \"http://127.0.0.1:1/v1\"\nwire_api = \"responses\"\n\n"
      "[plugins.\"computer-use@openai-bundled\"]\nenabled = true\n");
  auto status = resolve_activation_context(t.platform(), std::nullopt, types::BackendMode::Local,
                                           t.continuity_path())
                    .status;
  // No cache folder is written, so both flags come from the configuration alone.
  EXPECT_TRUE(status.plugin_detected);
  EXPECT_TRUE(status.plugin_enabled);
  EXPECT_FALSE(status.diagnostic_message);
}

TEST(ComputerUseDetection, DescriptorPaths) {
  TempDir dir;
  struct Case {
    std::string text;
    // No value means that the descriptor must be refused.
    std::optional<std::string> command;  // relative to the descriptor's folder
  };
  // Doubled slashes and "." are removed, so "bin//./helper" becomes "bin/helper", but ".." stays
  // in the path. A lone server is accepted under whatever name it has. A blank command is refused,
  // and so are args given as a string instead of a list.
  std::vector<Case> cases{
      {ComputerUseTree::descriptor_text("bin//./helper", {}, "."), "bin/helper"},
      {ComputerUseTree::descriptor_text("helper", {}, "sub"), "sub/helper"},
      {ComputerUseTree::descriptor_text("../x/helper", {}), "../x/helper"},
      {ComputerUseTree::descriptor_text("  /abs/helper  ", {}), "/abs/helper"},
      {R"({"mcpServers":{"only":{"command":"solo"}}})", "solo"},
      {R"({"mcpServers":{"computer-use":{"command":"   "}}})", std::nullopt},
      {R"({"mcpServers":{"computer-use":{"command":"x","args":"mcp"}}})", std::nullopt},
      {R"({"mcpServers":[]})", std::nullopt},
      {"not json", std::nullopt},
  };
  // None of the named helpers is created, so parsing only works out a path and does not require
  // the file to exist.
  for (const auto& c : cases) {
    auto path = dir.write("d/.mcp.json", c.text);
    auto got = computer_use::parse_helper_command_path(path);
    if (!c.command) {
      EXPECT_FALSE(got) << c.text;
      continue;
    }
    // An absolute command is expected as it stands after trimming; a relative one is joined to the
    // descriptor's folder.
    auto want = c.command->starts_with("/") ? *c.command : (dir.path() / "d" / *c.command).string();
    EXPECT_EQ(got, want) << c.text;
  }
}

TEST(ComputerUseDetection, VersionNumbersSkipOverflowingRuns) {
  using computer_use::plugin_manifest_version_numbers;
  // Every run of digits counts, also inside a word: "beta3" adds the 3 after 1, 10 and 2.
  EXPECT_EQ(plugin_manifest_version_numbers("/c/1.10.2-beta3/.codex-plugin/plugin.json"),
            (std::vector<std::uint64_t>{1, 10, 2, 3}));
  // The middle run does not fit in 64 bits, whose largest value is about 1.8e19. It is left out
  // rather than clamped or read as zero, so 4 moves up to second place.
  EXPECT_EQ(plugin_manifest_version_numbers("/c/1.99999999999999999999999.4/.codex-plugin/plugin.json"),
            (std::vector<std::uint64_t>{1, 4}));
}

}  // namespace
}  // namespace tolvex::testing
