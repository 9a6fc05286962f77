// The engine manager: configurations, gated and cached detection, sessions
// made once per workspace, and that a slow probe holds up nobody else.

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/manager.h"
#include "state/app_state.h"

namespace tolvex::engine {
namespace {

// The session types belong to engines not built here; the manager only holds
// them, so a test stands a distinct object behind each pointer.
template <class T>
std::shared_ptr<T> opaque() {
  auto owner = std::make_shared<int>(0);
  return std::shared_ptr<T>(owner, reinterpret_cast<T*>(owner.get()));
}

struct CountingDetectors {
  std::atomic<int> single{0};
  std::atomic<int> all{0};
  std::vector<std::optional<std::string>> bins_seen;  // read after the calls

  EngineDetectors make() {
    return EngineDetectors{
        .detect_one = [this](EngineType type, const std::optional<std::string>& bin) {
          ++single;
          bins_seen.push_back(bin);
          EngineStatus s;
          s.engine_type = type;
          s.installed = true;
          return s;
        },
        .detect_all = [this](const std::array<std::optional<std::string>, 4>&) {
          ++all;
          std::array<EngineStatus, 4> out;
          for (std::size_t i = 0; i < 4; ++i) {
            out[i].engine_type = kAllEngines[i];
            out[i].installed = true;
          }
          return out;
        }};
  }
};

TEST(EngineManager, StartsEmptyAndKeepsConfigurationsApart) {
  std::vector<EngineConfig> claude_configs;
  EngineSessionHooks hooks;
  hooks.create_claude_manager = [] { return opaque<claude::ClaudeSessionManager>(); };
  hooks.set_claude_config = [&](claude::ClaudeSessionManager&, const EngineConfig& c) { claude_configs.push_back(c); };
  CountingDetectors detectors;
  EngineManager manager(hooks, detectors.make());

  EXPECT_EQ(manager.get_active_engine(), EngineType::Claude);
  for (auto type : kAllEngines) {
    EXPECT_FALSE(manager.get_engine_config(type));
    EXPECT_FALSE(manager.get_engine_status(type));
  }
  EXPECT_TRUE(manager.get_all_statuses().empty());
  EXPECT_FALSE(manager.get_gemini_session("w"));
  EXPECT_FALSE(manager.get_opencode_session("w"));

  manager.set_active_engine(EngineType::OpenCode);
  EXPECT_EQ(manager.get_active_engine(), EngineType::OpenCode);
  manager.set_engine_config(EngineType::Codex, EngineConfig{.bin_path = "/x/codex"});
  EXPECT_TRUE(claude_configs.empty());
  manager.set_engine_config(EngineType::Claude, EngineConfig{.bin_path = "/x/claude"});
  ASSERT_EQ(claude_configs.size(), 1u);
  EXPECT_EQ(claude_configs[0].bin_path, "/x/claude");
  EXPECT_EQ(manager.get_engine_config(EngineType::Claude)->bin_path, "/x/claude");
  EXPECT_EQ(manager.get_engine_config(EngineType::Codex)->bin_path, "/x/codex");
}

TEST(EngineManager, GatedDetectionAndTheStatusCache) {
  CountingDetectors detectors;
  EngineManager manager({}, detectors.make());

  EngineStatus gemini = manager.detect_single_engine_with_gates(EngineType::Gemini, false, true);
  EXPECT_EQ(gemini, disabled_engine_status(EngineType::Gemini));
  EXPECT_EQ(detectors.single, 0);
  EXPECT_EQ(manager.get_engine_status(EngineType::Gemini), gemini);
  // The switches touch only their own engine; with the switch on the detector
  // runs without any configuration.
  EXPECT_TRUE(manager.detect_single_engine_with_gates(EngineType::Claude, false, false).installed);
  EXPECT_TRUE(manager.detect_single_engine_with_gates(EngineType::Gemini, true, false).installed);
  EXPECT_EQ(detectors.single, 2);
  ASSERT_EQ(detectors.bins_seen.size(), 2u);
  EXPECT_FALSE(detectors.bins_seen[1]);

  auto all = manager.detect_engines_with_gates(true, false);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(all[i].engine_type, kAllEngines[i]);
  EXPECT_TRUE(all[2].installed);
  EXPECT_EQ(all[3], disabled_engine_status(EngineType::OpenCode));
  EXPECT_EQ(manager.get_all_statuses().size(), 4u);

  // Cached: no detection, whatever the cache says.
  EXPECT_FALSE(manager.is_engine_available(EngineType::OpenCode));
  EXPECT_TRUE(manager.is_engine_available(EngineType::Codex));
  EXPECT_EQ(detectors.single, 2);
  EXPECT_EQ(detectors.all, 1);
}

TEST(EngineManager, ConcurrentFirstCallsForOneWorkspaceShareOneSession) {
  std::atomic<int> made{0};
  EngineSessionHooks hooks;
  hooks.create_gemini_session = [&](const std::string&, const std::filesystem::path&, const std::optional<EngineConfig>&) {
    ++made;
    return opaque<gemini::GeminiSession>();
  };
  std::optional<EngineConfig> opencode_config_seen;
  hooks.create_opencode_session = [&](const std::string&, const std::filesystem::path&,
                                      const std::optional<EngineConfig>& config) {
    opencode_config_seen = config;
    return opaque<opencode::OpenCodeSession>();
  };
  EngineManager manager(hooks, CountingDetectors().make());

  constexpr int kThreads = 8;
  std::vector<std::shared_ptr<gemini::GeminiSession>> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] { got[i] = manager.get_or_create_gemini_session("ws", "/w"); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(made, 1);
  for (const auto& s : got) EXPECT_EQ(s, got[0]);
  EXPECT_EQ(manager.get_gemini_session("ws"), got[0]);
  EXPECT_NE(manager.get_or_create_gemini_session("other", "/o"), got[0]);

  manager.set_engine_config(EngineType::OpenCode, EngineConfig{.bin_path = "/x/opencode"});
  auto open = manager.get_or_create_opencode_session("ws", "/w");
  EXPECT_EQ(manager.get_opencode_session("ws"), open);
  ASSERT_TRUE(opencode_config_seen);
  EXPECT_EQ(opencode_config_seen->bin_path, "/x/opencode");
}

TEST(EngineManager, AHangingProbeHoldsUpNoOtherCaller) {
  std::promise<void> probing;
  std::promise<void> release;
  std::future<void> probe_started = probing.get_future();
  std::shared_future<void> released = release.get_future().share();
  EngineDetectors detectors;
  detectors.detect_one = [&](EngineType type, const std::optional<std::string>&) {
    probing.set_value();
    released.wait();
    return disabled_engine_status(type);
  };
  EngineSessionHooks hooks;
  hooks.create_opencode_session = [](const std::string&, const std::filesystem::path&,
                                     const std::optional<EngineConfig>&) { return opaque<opencode::OpenCodeSession>(); };
  EngineManager manager(hooks, detectors);
  manager.set_engine_config(EngineType::Claude, EngineConfig{.bin_path = "/slow/claude"});
  std::thread detection([&] { manager.detect_single_engine_with_gates(EngineType::Claude, true, true); });
  probe_started.wait();
  // Both would wait for the probe if detection held `configs` through it.
  manager.set_engine_config(EngineType::OpenCode, EngineConfig{.custom_args = "--x"});
  EXPECT_TRUE(manager.get_or_create_opencode_session("other", "/o"));
  EXPECT_EQ(manager.get_engine_config(EngineType::OpenCode)->custom_args, "--x");
  release.set_value();
  detection.join();
  EXPECT_TRUE(manager.get_engine_status(EngineType::Claude));
}

TEST(EngineConfigSync, ChangedClaudeProgramEndsTheLiveClaudeSessionsAndSetsCodex) {
  std::vector<std::string> live = {"ws-a", "ws-b"};
  std::vector<std::string> removed;
  EngineSessionHooks hooks;
  hooks.create_claude_manager = [] { return opaque<claude::ClaudeSessionManager>(); };
  hooks.set_claude_config = [](claude::ClaudeSessionManager&, const EngineConfig&) {};
  hooks.list_claude_sessions = [&](claude::ClaudeSessionManager&) { return live; };
  hooks.remove_claude_session = [&](claude::ClaudeSessionManager&, const std::string& id) -> std::optional<Status> {
    removed.push_back(id);
    return Status{};
  };
  EngineManager manager(hooks, CountingDetectors().make());

  types::AppSettings settings;
  settings.codex_bin = "/opt/codex";
  settings.codex_args = "--profile x";
  state::sync_engine_configs(settings, manager);  // no Claude program before or now
  EXPECT_TRUE(removed.empty());
  EXPECT_EQ(manager.get_engine_config(EngineType::Codex),
            (EngineConfig{.bin_path = "/opt/codex", .custom_args = "--profile x"}));
  EXPECT_EQ(manager.get_engine_config(EngineType::Claude), EngineConfig{});

  settings.claude_bin = "/opt/claude";
  state::sync_engine_configs(settings, manager);
  EXPECT_EQ(removed, live);
  EXPECT_EQ(manager.get_engine_config(EngineType::Claude), EngineConfig{.bin_path = "/opt/claude"});
  removed.clear();
  state::sync_engine_configs(settings, manager);  // unchanged
  EXPECT_TRUE(removed.empty());
  EXPECT_FALSE(manager.get_engine_config(EngineType::Gemini));
}

}  // namespace
}  // namespace tolvex::engine
