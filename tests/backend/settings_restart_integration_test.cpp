// A settings change that needs new Codex children, the way the page makes it:
// through the program's command table, with a real `codex app-server`
// connected.

#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backend/codex_bed.h"
#include "support/peers.h"
#include "vendors/program_dispatcher.h"
#include "support/waits.h"

namespace tolvex::backend {
namespace {

using nlohmann::json;
using testing::eventually;

TEST(SettingsRestart, LaunchSettingChangeSwapsTheConnectedChild) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  testing::ModelService model;
  testing::CodexBed bed(codex, model);
  testing::ProgramDispatcher program(bed.home, [](testing::ProgramDispatcher::Wiring& wiring) {
    wiring.emitter = std::make_shared<event_sink::RecordingEmitter>();
  });
  auto& state = *program.state;
  auto update = [&](const json& changes) {
    auto current = program.call("get_app_settings");
    EXPECT_TRUE(current.has_value()) << current.error();
    json next = current ? current->to_value().value() : json::object();
    for (auto it = changes.begin(); it != changes.end(); ++it) next[it.key()] = it.value();
    return program.call("update_app_settings", {{"settings", next}});
  };
  // An update writes only the keys it changes onto the file it reads again,
  // so the program the restart starts has to be saved first.
  auto saved = update({{"codexBin", bed.program.string()}});
  ASSERT_TRUE(saved.has_value()) << saved.error();

  auto first = bed.launch("ws-s");
  ASSERT_TRUE(first.has_value()) << first.error();
  state.workspaces.with([&](auto& map) { map["ws-s"] = (*first)->entry(); });
  state.sessions.with([&](auto& map) { map["ws-s"] = *first; });
  auto current = [&] { return state.sessions.with([](auto& map) { return map.at("ws-s"); }); };

  // A change no launch depends on leaves the child alone.
  auto themed = update({{"theme", "dark"}});
  ASSERT_TRUE(themed.has_value()) << themed.error();
  EXPECT_EQ(current(), *first);

  auto changed = update({{"codexAutoCompactionThresholdPercent", 150}});
  ASSERT_TRUE(changed.has_value()) << changed.error();
  auto second = current();
  bed.sessions.push_back(second);
  ASSERT_NE(second, *first);
  EXPECT_NE(second->process_id(), (*first)->process_id());
  EXPECT_EQ(second->auto_compaction_threshold_percent(), 150.0);
  EXPECT_EQ((*first)->shutdown_source(), app_server::RuntimeShutdownSource::settings_restart);
  auto old_group = static_cast<pid_t>(*(*first)->process_id());
  EXPECT_TRUE(eventually([&] { return ::kill(-old_group, 0) != 0; })) << "the old child's group is still there";
  EXPECT_TRUE(second->probe_health(testing::kHangBound.get()).has_value());
}

}  // namespace
}  // namespace tolvex::backend
