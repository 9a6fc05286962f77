// The engine manager: configurations, gated and cached detection, sessions
// from the engine of their type, made once per workspace, and that a slow
// probe holds up nobody else.

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/claude/engine.h"
#include "engine/manager.h"
#include "state/app_state.h"

namespace tolvex::engine {
namespace {

// An engine that makes one session per workspace and records what it is
// told; `live` is what it lists.
class FakeEngine final : public CliEngine {
 public:
  // A session with an identity and nothing else: sending fails with an error, while interrupting
  // and closing do nothing.
  class Session final : public EngineSession {
   public:
    explicit Session(std::string id) : id_(std::move(id)) {}
    const std::string& workspace_id() const override { return id_; }
    core::Broadcast<TurnEvent>::Receiver subscribe() override { return events_.subscribe(); }
    Result<std::string> send(const SendMessageParams&, const std::string&) override { return Err("no turns here"); }
    Status interrupt() override { return {}; }
    Status interrupt_turn(const std::string&) override { return {}; }
    void close() override {}

   private:
    std::string id_;
    core::Broadcast<TurnEvent> events_{1};
  };

  explicit FakeEngine(EngineType type) : type_(type) {}
  EngineType type() const override { return type_; }
  // Indexing the map inserts an empty pointer for a new id, which is then filled, so a second call
  // with that id returns the same session. Nothing is locked here, so the fake suits calls from
  // one thread at a time.
  std::shared_ptr<EngineSession> session_for(const std::string& id, const std::filesystem::path&) override {
    auto& session = sessions[id];
    if (!session) session = std::make_shared<Session>(id);
    return session;
  }
  // Looks up without creating: an id that was never asked for through session_for gives null.
  std::shared_ptr<EngineSession> find(const std::string& id) override {
    auto it = sessions.find(id);
    return it == sessions.end() ? nullptr : it->second;
  }
  // Only notes the id and reports success. Neither sessions nor live shrinks, which lets a test
  // compare the removed ids with the full list afterwards.
  std::optional<Status> remove(const std::string& id) override {
    removed.push_back(id);
    return Status{};
  }
  // Returns what the test put into live, not the sessions made by session_for; the two are
  // independent.
  std::vector<std::string> list() override { return live; }
  void close_all() override {}
  // Appends instead of overwriting, so a test can count how often the engine was told and see that
  // it was not told at all.
  void set_configuration(const EngineConfig& config) override { configs.push_back(config); }
  core::Broadcast<TurnEvent>::Receiver subscribe() override { return events_.subscribe(); }

  std::map<std::string, std::shared_ptr<EngineSession>> sessions;
  std::vector<EngineConfig> configs;
  std::vector<std::string> live;
  std::vector<std::string> removed;

 private:
  EngineType type_;
  core::Broadcast<TurnEvent> events_{1};
};

// The engines with a fake in each given slot; `fakes` points at them.
CliEngines fake_engines(std::initializer_list<EngineType> types, std::map<EngineType, FakeEngine*>& fakes) {
  // Slots not named in types stay empty, which is how a manager without an engine of that type is
  // set up.
  CliEngines engines;
  for (auto type : types) {
    auto engine = std::make_unique<FakeEngine>(type);
    // The plain pointer is taken before ownership moves into the slot. It stays usable only while
    // the engines, and later the manager holding them, are alive.
    fakes[type] = engine.get();
    engines[engine_index(type)] = std::move(engine);
  }
  return engines;
}

struct CountingDetectors {
  std::atomic<int> single{0};
  std::atomic<int> all{0};
  std::vector<std::optional<std::string>> bins_seen;  // read after the calls

  // The returned functions hold a pointer to this object, so it must still exist whenever they are
  // called. Both report every engine as installed, so a status that says otherwise must come from
  // the manager's gates.
  EngineDetectors make() {
    return EngineDetectors{
        .detect_one = [this](EngineType type, const std::optional<std::string>& bin) {
          ++single;
          // Records the program path the manager passed along; an empty entry means that none was
          // configured.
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
  std::map<EngineType, FakeEngine*> fakes;
  CountingDetectors detectors;
  // Only Claude has an engine here. Asking for a Gemini or OpenCode session therefore gives null
  // instead of failing.
  EngineManager manager(fake_engines({EngineType::Claude}, fakes), detectors.make());
  const auto& claude_configs = fakes[EngineType::Claude]->configs;

  EXPECT_EQ(manager.get_active_engine(), EngineType::Claude);
  for (auto type : kAllEngines) {
    EXPECT_FALSE(manager.get_engine_config(type));
    EXPECT_FALSE(manager.get_engine_status(type));
  }
  EXPECT_TRUE(manager.get_all_statuses().empty());
  EXPECT_FALSE(manager.session_for(EngineType::Gemini, "w", "/w"));
  EXPECT_FALSE(manager.session_for(EngineType::OpenCode, "w", "/w"));

  manager.set_active_engine(EngineType::OpenCode);
  EXPECT_EQ(manager.get_active_engine(), EngineType::OpenCode);
  // Codex has no engine in this manager, yet its configuration is stored and can be read back. The
  // check that follows shows the Claude engine hears nothing of it.
  manager.set_engine_config(EngineType::Codex, EngineConfig{.bin_path = "/x/codex"});
  EXPECT_TRUE(claude_configs.empty());
  // A configuration goes two ways: into the manager's own store and on to the engine of that type.
  manager.set_engine_config(EngineType::Claude, EngineConfig{.bin_path = "/x/claude"});
  ASSERT_EQ(claude_configs.size(), 1u);
  EXPECT_EQ(claude_configs[0].bin_path, "/x/claude");
  EXPECT_EQ(manager.get_engine_config(EngineType::Claude)->bin_path, "/x/claude");
  EXPECT_EQ(manager.get_engine_config(EngineType::Codex)->bin_path, "/x/codex");
}

TEST(EngineManager, GatedDetectionAndTheStatusCache) {
  CountingDetectors detectors;
  // No engines are needed, because detection goes through the detectors alone.
  EngineManager manager({}, detectors.make());

  // The two flags are the Gemini and OpenCode switches, in that order. With Gemini off the
  // detector is never called, and the disabled status is still cached like a detected one.
  EngineStatus gemini = manager.detect_single_engine_with_gates(EngineType::Gemini, false, true);
  EXPECT_EQ(gemini, disabled_engine_status(EngineType::Gemini));
  EXPECT_EQ(detectors.single, 0);
  EXPECT_EQ(manager.get_engine_status(EngineType::Gemini), gemini);
  // The switches touch only their own engine; with the switch on the detector
  // runs without any configuration.
  EXPECT_TRUE(manager.detect_single_engine_with_gates(EngineType::Claude, false, false).installed);
  EXPECT_TRUE(manager.detect_single_engine_with_gates(EngineType::Gemini, true, false).installed);
  // Two, not three: Claude ignores both switches and ran, Gemini ran once it was switched on, and
  // the gated call before them left the counter at zero.
  EXPECT_EQ(detectors.single, 2);
  ASSERT_EQ(detectors.bins_seen.size(), 2u);
  EXPECT_FALSE(detectors.bins_seen[1]);

  // The detector reports all four as installed in one call, and the OpenCode entry then gives way
  // to its disabled status because that switch is off. The results are cached for all four.
  auto all = manager.detect_engines_with_gates(true, false);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(all[i].engine_type, kAllEngines[i]);
  EXPECT_TRUE(all[2].installed);
  EXPECT_EQ(all[3], disabled_engine_status(EngineType::OpenCode));
  EXPECT_EQ(manager.get_all_statuses().size(), 4u);

  // Cached: no detection, whatever the cache says.
  EXPECT_FALSE(manager.is_engine_available(EngineType::OpenCode));
  EXPECT_TRUE(manager.is_engine_available(EngineType::Codex));
  // Still 2 and 1, the counts from before the availability checks, which shows that those were
  // answered from the cache.
  EXPECT_EQ(detectors.single, 2);
  EXPECT_EQ(detectors.all, 1);
}

TEST(EngineManager, ConcurrentFirstCallsForOneWorkspaceShareOneSession) {
  CliEngines engines;
  // The real Claude engine is used because its own handling of simultaneous calls is under test;
  // the fake has no locking.
  engines[engine_index(EngineType::Claude)] = claude::make_claude_engine();
  std::map<EngineType, FakeEngine*> fakes;
  auto opencode = fake_engines({EngineType::OpenCode}, fakes);
  // Moves just the OpenCode fake into the set that already has Claude; the other slots stay empty.
  engines[engine_index(EngineType::OpenCode)] = std::move(opencode[engine_index(EngineType::OpenCode)]);
  EngineManager manager(std::move(engines), CountingDetectors().make());

  constexpr int kThreads = 8;
  // Sized up front so that each thread writes only its own element and needs no lock. The results
  // are read after all threads have been joined.
  std::vector<std::shared_ptr<EngineSession>> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value, since the loop goes on changing i while the threads run.
    threads.emplace_back([&, i] { got[i] = manager.session_for(EngineType::Claude, "ws", "/w"); });
  }
  for (auto& t : threads) t.join();
  ASSERT_TRUE(got[0]);
  for (const auto& s : got) EXPECT_EQ(s, got[0]);
  EXPECT_EQ(manager.engine(EngineType::Claude)->find("ws"), got[0]);
  EXPECT_NE(manager.session_for(EngineType::Claude, "other", "/o"), got[0]);
  // "other" was made after "ws" but comes first, so the ids are in alphabetical order and not in
  // order of creation.
  EXPECT_EQ(manager.session_workspace_ids(EngineType::Claude), (std::vector<std::string>{"other", "ws"}));

  // Each engine's sessions and configuration are its own.
  manager.set_engine_config(EngineType::OpenCode, EngineConfig{.bin_path = "/x/opencode"});
  // The same workspace id under another engine gives a separate session: ids are unique only
  // within one engine.
  auto open = manager.session_for(EngineType::OpenCode, "ws", "/w");
  EXPECT_NE(open, got[0]);
  EXPECT_EQ(fakes[EngineType::OpenCode]->find("ws"), open);
  ASSERT_EQ(fakes[EngineType::OpenCode]->configs.size(), 1u);
  EXPECT_EQ(fakes[EngineType::OpenCode]->configs[0].bin_path, "/x/opencode");
}

TEST(EngineManager, AHangingProbeHoldsUpNoOtherCaller) {
  // Two signals steer the timing without sleeps: probing tells the test that the detector has been
  // entered, and release lets it return. A promise can be set only once, so the detector may run
  // just once in this test.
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
  std::map<EngineType, FakeEngine*> fakes;
  EngineManager manager(fake_engines({EngineType::OpenCode}, fakes), detectors);
  manager.set_engine_config(EngineType::Claude, EngineConfig{.bin_path = "/slow/claude"});
  std::thread detection([&] { manager.detect_single_engine_with_gates(EngineType::Claude, true, true); });
  // Without this wait the calls below could finish before detection had even begun, and the test
  // would prove nothing.
  probe_started.wait();
  // Both would wait for the probe if detection held `configs` through it.
  manager.set_engine_config(EngineType::OpenCode, EngineConfig{.custom_args = "--x"});
  EXPECT_TRUE(manager.session_for(EngineType::OpenCode, "other", "/o"));
  EXPECT_EQ(manager.get_engine_config(EngineType::OpenCode)->custom_args, "--x");
  // Has to come before the join, since the probe returns only after the release. If detection did
  // hold up other callers, the test would hang above this line instead of failing a check.
  release.set_value();
  detection.join();
  // The probe's late answer is still stored. It is a disabled status, so this checks that one
  // exists, not that the engine is installed.
  EXPECT_TRUE(manager.get_engine_status(EngineType::Claude));
}

TEST(EngineConfigSync, ChangedClaudeProgramEndsTheLiveClaudeSessionsAndSetsCodex) {
  std::map<EngineType, FakeEngine*> fakes;
  EngineManager manager(fake_engines({EngineType::Claude}, fakes), CountingDetectors().make());
  // A reference into the fake, so the ids assigned next are what the manager sees as live
  // sessions.
  auto& live = fakes[EngineType::Claude]->live;
  live = {"ws-a", "ws-b"};
  auto& removed = fakes[EngineType::Claude]->removed;

  types::AppSettings settings;
  settings.codex_bin = "/opt/codex";
  settings.codex_args = "--profile x";
  state::sync_engine_configs(settings, manager);  // no Claude program before or now
  // The live sessions survive because the Claude program is unset both before and after the sync;
  // a first sync alone is no change.
  EXPECT_TRUE(removed.empty());
  EXPECT_EQ(manager.get_engine_config(EngineType::Codex),
            (EngineConfig{.bin_path = "/opt/codex", .custom_args = "--profile x"}));
  // Claude now has a stored but empty configuration, which differs from having none, as Gemini
  // still does at the end.
  EXPECT_EQ(manager.get_engine_config(EngineType::Claude), EngineConfig{});

  settings.claude_bin = "/opt/claude";
  state::sync_engine_configs(settings, manager);
  // Every live session is ended once, in the order listed. The comparison works because the fake's
  // remove leaves live as it was.
  EXPECT_EQ(removed, live);
  EXPECT_EQ(manager.get_engine_config(EngineType::Claude), EngineConfig{.bin_path = "/opt/claude"});
  // Emptied so that the next check sees only what the repeated sync with the same settings
  // removes, which must be nothing.
  removed.clear();
  state::sync_engine_configs(settings, manager);  // unchanged
  EXPECT_TRUE(removed.empty());
  EXPECT_FALSE(manager.get_engine_config(EngineType::Gemini));
}

}  // namespace
}  // namespace tolvex::engine
