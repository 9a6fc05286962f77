// The engine commands through the program's dispatcher, with engines whose
// detection the test decides and a daemon link the test records.

#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include <nlohmann/json.hpp>

#include "core/sync.h"
#include "engine/cli_engine.h"
#include "engine/manager.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::engine {
namespace {

using nlohmann::json;
using testing::json_of;
using testing::json_text;

// Each name serves as both arguments of ModelInfo::make. No error text is set, so an error seen in
// a test was added by the program.
EngineStatus fake_status(EngineType type, bool installed, std::vector<std::string> models) {
  EngineStatus status;
  status.engine_type = type;
  status.installed = installed;
  for (auto& m : models) status.models.push_back(ModelInfo::make(m, m));
  return status;
}

// Wires a program whose surroundings the test controls. Commands go in through ok() or error().
// Detection reads found and counts its runs in detections, while remote mode sends requests to a
// link that records them in forwarded. A test may change found, remote and the settings between
// two commands, and the next command sees the change.
struct RouterCommandsTest : ::testing::Test {
  testing::TempHome home;
  // What detection finds, and how often it ran per engine.
  core::Synchronized<std::map<EngineType, EngineStatus>> found;
  // An engine that was never detected has no entry, so an empty map proves that no detection ran.
  core::Synchronized<std::map<EngineType, int>> detections;
  // Requests that went to the daemon, and whether remote mode is on.
  std::atomic<bool> remote{false};
  // Kept in the order of the calls; the remote test reads entries by index.
  core::Synchronized<std::vector<std::pair<std::string, json>>> forwarded;
  std::optional<testing::ProgramDispatcher> program;

  RouterCommandsTest() {
    // Must come before the program is built: the detectors look engines up with at(), which throws
    // for a missing one.
    for (auto type : kAllEngines) found.with([&](auto& f) { f[type] = fake_status(type, true, {"m1"}); });
    // The functions wired here capture this and use the members above. As program is declared
    // last, it is destroyed first, while those members still exist.
    program.emplace(home, [this](testing::ProgramDispatcher::Wiring& w) {
      EngineDetectors detectors;
      detectors.detect_one = [this](EngineType type, const std::optional<std::string>&) {
        detections.with([&](auto& d) { ++d[type]; });
        return found.get().at(type);
      };
      detectors.detect_all = [this](const std::array<std::optional<std::string>, 4>&) {
        std::array<EngineStatus, 4> out;
        for (std::size_t i = 0; i < 4; ++i) {
          // A full detection counts as one run for each engine, the same as a single one does.
          detections.with([&](auto& d) { ++d[kAllEngines[i]]; });
          // Slot i belongs to kAllEngines[i]; the tests rely on that order when they read Gemini
          // at index 2.
          out[i] = found.get().at(kAllEngines[i]);
        }
        return out;
      };
      // The manager gets no CLI engines, just the detectors above, so statuses come from found and
      // not from programs installed on the machine.
      w.state->engine_manager = std::make_shared<EngineManager>(CliEngines{}, std::move(detectors));
      // Read anew at each question, so a test can switch modes between two commands.
      w.remote.active = [this] { return remote.load(); };
      // The fixed answers differ from what the desktop would say itself: "gemini" where a fresh
      // desktop answers "claude", null for a status the desktop may have in its cache. That is how
      // a test sees who answered.
      w.remote.call = [this](std::string_view method, const json& params) -> Result<json> {
        forwarded.with([&](auto& f) { f.emplace_back(std::string(method), params); });
        if (method == "get_engine_status") return json(nullptr);
        if (method == "get_active_engine") return json("gemini");
        if (method == "detect_engines" || method == "get_engine_models") return json::array();
        return json::object({{"ok", true}});
      };
    });
  }

  // Returns JSON null if the command fails. The failure is already recorded then, but the test
  // goes on, since ASSERT can't be used in a function that returns a value.
  json ok(const std::string& command, const json& args = json::object()) {
    auto answer = program->call(command, args);
    EXPECT_TRUE(answer) << command << ": " << (answer ? "" : answer.error());
    return answer ? json_of(answer->text()) : json();
  }
  // The counterpart of ok(): an answer counts as the failure here, and the result is then an empty
  // string.
  std::string error(const std::string& command, const json& args = json::object()) {
    auto answer = program->call(command, args);
    EXPECT_FALSE(answer) << command << " answered " << (answer ? answer->text() : "");
    return answer ? "" : answer.error();
  }
  // Sets both switches each time, straight in the program's state, so a test states the one it
  // doesn't care about as well.
  void settings(bool gemini, bool opencode) {
    program->state->app_settings.with([&](auto& s) {
      s.gemini_enabled = gemini;
      s.opencode_enabled = opencode;
    });
  }
  int detected(EngineType type) {
    auto d = detections.get();
    return d.count(type) ? d.at(type) : 0;
  }
};

// Asking for statuses or the available engines doesn't start a detection; before the first one,
// the lists are empty and a single status is null.
TEST_F(RouterCommandsTest, FreshStartAnswersFromAnEmptyCache) {
  EXPECT_EQ(ok("get_active_engine"), "claude");
  EXPECT_EQ(ok("get_available_engines"), json::array());
  EXPECT_EQ(ok("get_all_engine_statuses"), json::array());
  for (const char* engine : {"claude", "codex", "gemini", "opencode"})
    EXPECT_TRUE(ok("get_engine_status", {{"engineType", engine}}).is_null());
  // Checked after all the questions above, so it shows that none of them ran a detector.
  EXPECT_EQ(detections.get().size(), 0u);
  auto diagnostics = ok("get_engine_active_process_diagnostics");
  // True with a count of 0 means measured and nothing found. In remote mode the same field is
  // false.
  EXPECT_EQ(diagnostics["measured"], true);
  EXPECT_EQ(diagnostics["totalActiveProcessCount"], 0);
  EXPECT_EQ(diagnostics["workspaces"], json::array());
  // An unknown engine name is refused. The wording is left open; the error just has to say
  // something.
  EXPECT_EQ(error("get_engine_status", {{"engineType", "cursor"}}).empty(), false);
}

// A switched-off engine stays in the list of statuses but is marked as not installed, with the
// reason as its error, and commands that would use it fail with that same text.
TEST_F(RouterCommandsTest, GatesAndDetection) {
  settings(false, true);
  // Detection finds all four engines installed, so what is different about Gemini below comes from
  // the switch.
  auto statuses = ok("detect_engines");
  ASSERT_EQ(statuses.size(), 4u);
  EXPECT_EQ(statuses[2]["engineType"], "gemini");
  EXPECT_EQ(statuses[2]["installed"], false);
  EXPECT_EQ(statuses[2]["error"], "Gemini CLI is disabled in CLI validation settings");
  EXPECT_EQ(detected(EngineType::Gemini), 1) << "the switched-off detector still runs";
  // Four engines less the switched-off one. The list of all statuses further down still has four.
  auto available = ok("get_available_engines");
  EXPECT_EQ(available.size(), 3u);
  EXPECT_EQ(std::count(available.begin(), available.end(), json("gemini")), 0);
  EXPECT_EQ(ok("get_all_engine_statuses").size(), 4u);
  EXPECT_EQ(error("switch_engine", {{"engineType", "gemini"}}), "Gemini CLI is disabled in CLI validation settings");
  // This command answers false where the others fail: being switched off is a valid answer to the
  // question.
  EXPECT_EQ(ok("is_engine_available", {{"engineType", "gemini"}}), false);
  EXPECT_EQ(error("get_engine_models", {{"engineType", "gemini"}}),
            "Gemini CLI is disabled in CLI validation settings");
  // The workspace doesn't exist either, yet the error is about the switch: the engine's switch is
  // checked before the workspace is looked up.
  EXPECT_EQ(error("engine_send_message",
                  {{"workspaceId", "nowhere"}, {"text", "hi"}, {"engine", "gemini"}, {"continueSession", false}}),
            "Gemini CLI is disabled in CLI validation settings");
  // The switches change places, and the other way of sending must refuse OpenCode likewise.
  settings(true, false);
  EXPECT_EQ(error("engine_send_message_sync",
                  {{"workspaceId", "nowhere"}, {"text", "hi"}, {"engine", "opencode"}, {"continueSession", false}}),
            "OpenCode CLI is disabled in CLI validation settings");
}

TEST_F(RouterCommandsTest, SwitchToAMissingProgramKeepsTheActiveEngine) {
  found.with([](auto& f) { f[EngineType::OpenCode] = fake_status(EngineType::OpenCode, false, {}); });
  // OpenCode is off by default, and its gate would answer before the missing program is noticed.
  settings(true, true);
  EXPECT_EQ(error("switch_engine", {{"engineType", "opencode"}}),
            "OpenCode is not installed. Please install it first.");
  // The switch itself ran the detection; nothing was detected before it.
  EXPECT_EQ(detected(EngineType::OpenCode), 1);
  EXPECT_EQ(ok("get_active_engine"), "claude");
  EXPECT_TRUE(ok("switch_engine", {{"engineType", "codex"}}).is_null());
  EXPECT_EQ(ok("get_active_engine"), "codex");
  // A failed switch back must leave Codex active. The message below shows that it did, as it names
  // no engine and is still handed to Codex.
  found.with([](auto& f) { f[EngineType::Claude] = fake_status(EngineType::Claude, false, {}); });
  EXPECT_EQ(error("switch_engine", {{"engineType", "claude"}}),
            "Claude Code is not installed. Please install it first.");
  // Codex is the active engine now: its message is handed to the Codex commands,
  // whatever the workspace.
  EXPECT_EQ(ok("engine_send_message", {{"workspaceId", "nowhere"}, {"text", ""}, {"continueSession", false}}),
            json_of(R"({"delegateTo":"send_user_message","engine":"codex"})"));
  // With nothing to stop, an interrupt succeeds, even for an unknown workspace.
  EXPECT_TRUE(ok("engine_interrupt", {{"workspaceId", "nowhere"}}).is_null());
}

TEST_F(RouterCommandsTest, ClaudeModelsComeFromTheCacheUnlessRefreshed) {
  // The cache is empty at first, so this ask runs the detection and stores its result.
  EXPECT_EQ(ok("get_engine_models", {{"engineType", "claude"}}).size(), 1u);
  EXPECT_EQ(detected(EngineType::Claude), 1);
  // A null forceRefresh counts as not given: the count stays at 1.
  EXPECT_EQ(ok("get_engine_models", {{"engineType", "claude"}, {"forceRefresh", nullptr}}).size(), 1u);
  EXPECT_EQ(detected(EngineType::Claude), 1);
  // The cache still holds one model after this. The two new ones appear because the next ask
  // forces a refresh.
  found.with([](auto& f) { f[EngineType::Claude] = fake_status(EngineType::Claude, true, {"a", "b"}); });
  EXPECT_EQ(ok("get_engine_models", {{"engineType", "claude"}, {"forceRefresh", true}}).size(), 2u);
  EXPECT_EQ(detected(EngineType::Claude), 2);
  // An empty cached list is detected again without being asked.
  found.with([](auto& f) { f[EngineType::Codex] = fake_status(EngineType::Codex, true, {}); });
  ok("get_engine_models", {{"engineType", "codex"}});
  ok("get_engine_models", {{"engineType", "codex"}});
  // Two asks, two runs: a stored list without models isn't taken as an answer.
  EXPECT_EQ(detected(EngineType::Codex), 2);
  EXPECT_TRUE(ok("is_engine_available", {{"engineType", "codex"}}));
  // Availability is answered from the stored status, so the count doesn't move.
  EXPECT_EQ(detected(EngineType::Codex), 2);
}

// Unlike the test above, the model lists here come from running the configured program and not
// from the fake detectors.
TEST_F(RouterCommandsTest, OpenCodeModelsAreListedAtEveryAskAndAFailureIsSaidInWords) {
  settings(true, true);
  // Three programs named opencode: two that list models (the first lists
  // what its configuration file holds) and one that fails as opencode does
  // without a provider.
  testing::TempDir dir;
  // Each script gets its own folder because all of them carry the name opencode. The owner needs
  // the right to execute, or the script couldn't be started.
  auto program_at = [&](const std::string& folder, const std::string& body) {
    auto path = dir.path() / folder / "opencode";
    testing::write_file(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  };
  const auto configured = dir.path() / "models";
  testing::write_file(configured, "fake/fast-model\nfake/slow-model\n");
  // The script prints the file at each run, so rewriting the file changes the next listing without
  // touching the program.
  const auto listing = program_at("a", "cat '" + configured.string() + "'");
  const auto other = program_at("b", "echo other/one-model");
  const auto failing = program_at("c", "echo 'no provider is configured' >&2; exit 1");
  // The path goes through the command that sets the configuration, so this also shows that a new
  // path takes effect at the next ask.
  auto use = [&](const std::string& bin) {
    ok("set_engine_config", {{"engineType", "opencode"}, {"config", {{"binPath", bin}}}});
  };
  // Keeps the order of the listing, which the comparisons below include.
  auto names = [&](const json& models) {
    std::vector<std::string> out;
    for (const auto& m : models) out.push_back(m["id"].get<std::string>());
    return out;
  };
  const json opencode = {{"engineType", "opencode"}};
  using Names = std::vector<std::string>;

  use(listing);
  EXPECT_EQ(names(ok("get_engine_models", opencode)), (Names{"fake/fast-model", "fake/slow-model"}));
  // A model added to OpenCode's own configuration is there at the next ask,
  // with or without forceRefresh.
  testing::write_file(configured, "fake/fast-model\nfake/slow-model\nfake/new-model\n");
  EXPECT_EQ(names(ok("get_engine_models", opencode)), (Names{"fake/fast-model", "fake/slow-model", "fake/new-model"}));
  // Models that were removed must go as well; merging with an older list would leave them in.
  testing::write_file(configured, "fake/fast-model\n");
  EXPECT_EQ(names(ok("get_engine_models", {{"engineType", "opencode"}, {"forceRefresh", true}})),
            (Names{"fake/fast-model"}));

  use(other);
  EXPECT_EQ(names(ok("get_engine_models", opencode)), (Names{"other/one-model"}));
  // A failure is said even when an earlier detection holds models: those
  // are not this listing's answer. So is a program that is gone.
  use(listing);
  // Stores the fake detector's "m1" for OpenCode. Without a stored list the next check would prove
  // little, as there would be nothing to answer with in place of the error.
  ok("detect_engines", json::object());
  ASSERT_FALSE(ok("get_engine_status", opencode)["models"].empty());
  use(failing);
  // What the program wrote to stderr follows a fixed beginning.
  EXPECT_EQ(error("get_engine_models", opencode), "opencode models failed: no provider is configured");
  use((dir.path() / "gone" / "opencode").string());
  // Only the refusal is checked here, not its wording.
  EXPECT_FALSE(program->call("get_engine_models", opencode));
}

// What is set comes back equal, with the unset members as explicit nulls. Before the first set the
// answer is null and not an empty configuration.
TEST_F(RouterCommandsTest, ConfigurationIsKeptInMemory) {
  EXPECT_TRUE(ok("get_engine_config", {{"engineType", "gemini"}}).is_null());
  json config = json_of(R"({"binPath":"/opt/gemini","homeDir":null,"customArgs":"--x","defaultModel":null})");
  EXPECT_TRUE(ok("set_engine_config", {{"engineType", "gemini"}, {"config", config}}).is_null());
  EXPECT_EQ(ok("get_engine_config", {{"engineType", "gemini"}}), config);
}

TEST_F(RouterCommandsTest, LocalWorkspaceChecks) {
  // Claude has no switch in its way here, so the check gets as far as the workspace.
  EXPECT_EQ(error("engine_send_message",
                  {{"workspaceId", "nowhere"}, {"text", "hi"}, {"engine", "claude"}, {"continueSession", false}}),
            "Workspace not found");
  EXPECT_EQ(error("engine_prewarm", {{"workspaceId", "nowhere"}}), "Workspace not found");
  // A prompt of blanks and line breaks counts as empty. The workspace is unknown too, so the error
  // shows that the text is checked first.
  EXPECT_EQ(error("engine_send_message_sync",
                  {{"workspaceId", "nowhere"}, {"text", " \n "}, {"continueSession", false}}),
            "Prompt text cannot be empty");
  // The desktop takes continueSession as a required key: a message without
  // one, or with one of another type, is refused before the command runs.
  for (std::string command : {"engine_send_message", "engine_send_message_sync"}) {
    EXPECT_EQ(error(command, {{"workspaceId", "nowhere"}, {"text", "hi"}, {"engine", "claude"}}),
              "invalid args `continueSession` for command `" + command + "`: command " + command +
                  " missing required key continueSession");
    // Neither the string "true" nor the number 1 is taken as a boolean. Just the part that names
    // the key is compared, as the rest of the text depends on the value.
    for (const auto& wrong : {json("true"), json(1)})
      EXPECT_NE(error(command, {{"workspaceId", "nowhere"}, {"text", "hi"}, {"continueSession", wrong}})
                    .find("invalid args `continueSession`"),
                std::string::npos)
          << command << " " << testing::json_text(wrong);
  }
  // An engine name nobody knows is refused, while a known engine without a session, as below, is
  // answered with null.
  EXPECT_FALSE(program->call("engine_interrupt_turn", {{"workspaceId", "w"}, {"turnId", "t"}, {"engine", "vim"}}));
  // No session of the engine: nothing to stop.
  EXPECT_TRUE(ok("engine_interrupt_turn", {{"workspaceId", "w"}, {"turnId", "t"}, {"engine", "gemini"}}).is_null());
}

// Tells apart the commands that go to the daemon and those the desktop answers, first by their
// answers and then by the recorded list of requests.
TEST_F(RouterCommandsTest, RemoteModeForwardsTheDaemonsShareAndAnswersTheRestLocally) {
  ok("detect_engines");  // local: fills the desktop's own cache
  // The stored statuses stay in place and serve the local answers further down.
  remote = true;
  ok("engine_send_message", {{"workspaceId", "w"},
                             {"text", " hi "},
                             {"images", {"/tmp/a.png"}},
                             {"customSpecRoot", " specs "},
                             {"continueSession", true}});
  ok("engine_send_message_sync", {{"workspaceId", "w"}, {"text", "hi"}, {"continueSession", false}});
  // Refused on the desktop, so it must be missing from the recorded requests.
  EXPECT_EQ(error("engine_send_message_sync", {{"workspaceId", "w"}, {"text", "  "}, {"continueSession", false}}),
            "Prompt text cannot be empty");
  ok("engine_interrupt", {{"workspaceId", "w"}});
  ok("engine_interrupt_turn", {{"workspaceId", "w"}, {"turnId", "t"}});
  ok("detect_engines");
  // The daemon is asked although OpenCode is switched off on the desktop.
  ok("get_engine_models", {{"engineType", "opencode"}});
  // The desktop has a status for Claude from the first detection, so null can only be the daemon's
  // answer.
  EXPECT_TRUE(ok("get_engine_status", {{"engineType", "claude"}}).is_null());
  ok("switch_engine", {{"engineType", "gemini"}});
  // The link gives this answer whatever was switched before; what counts is that it isn't the
  // desktop's "claude".
  EXPECT_EQ(ok("get_active_engine"), "gemini");
  // Answered by the desktop itself.
  EXPECT_EQ(ok("get_available_engines").size(), 3u);  // OpenCode is switched off by default
  EXPECT_EQ(ok("get_all_engine_statuses").size(), 4u);
  EXPECT_EQ(ok("is_engine_available", {{"engineType", "claude"}}), true);
  // The same command fails with "Workspace not found" in local mode. Here it neither looks the
  // workspace up nor asks the daemon, and says with null that no session was prepared.
  EXPECT_EQ(ok("engine_prewarm", {{"workspaceId", "nowhere"}}),
            json_of(R"({"engine":"claude","prewarmedSessionId":null})"));
  auto diagnostics = ok("get_engine_active_process_diagnostics");
  EXPECT_EQ(diagnostics["measured"], false);
  EXPECT_EQ(diagnostics["osChildLiveness"]["rationale"],
            "Remote backend mode does not have local runtime registry access; OS process liveness cannot be sampled.");

  // A copy taken now, so the get_active_engine call near the end isn't in it.
  auto sent = forwarded.get();
  std::vector<std::string> names;
  for (const auto& [name, params] : sent) names.push_back(name);
  // Nine requests in the order they were made. The blank message and the five commands the desktop
  // answered itself are absent.
  EXPECT_EQ(names, (std::vector<std::string>{"engine_send_message", "engine_send_message_sync", "engine_interrupt",
                                             "engine_interrupt_turn", "detect_engines", "get_engine_models",
                                             "get_engine_status", "switch_engine", "get_active_engine"}));
  // Keys that weren't given are sent as null, and the blanks around the text and the folder are
  // kept: the desktop passes them on untrimmed.
  EXPECT_EQ(sent[0].second, json_of(R"({"workspaceId":"w","text":" hi ","engine":null,"model":null,"effort":null,
      "accessMode":null,"threadId":null,"sessionId":null,"forkSessionId":null,"agent":null,"variant":null,
      "customSpecRoot":" specs ","disableThinking":false,"images":["/tmp/a.png"],"continueSession":true,
      "autoSession":null})"));
  EXPECT_EQ(sent[3].second, json_of(R"({"workspaceId":"w","turnId":"t","engine":null})"));
  // An absent forceRefresh goes out as false, not as null.
  EXPECT_EQ(sent[5].second, json_of(R"({"engineType":"opencode","forceRefresh":false})"));
  EXPECT_EQ(sent[7].second, json_of(R"({"engineType":"gemini"})"));
  EXPECT_EQ(ok("get_active_engine"), "gemini");
  // Back in local mode the desktop answers with its own engine: the switch to Gemini went to the
  // daemon and left nothing behind here.
  remote = false;
  EXPECT_EQ(ok("get_active_engine"), "claude") << "the desktop's own engine never changed";
}

}  // namespace
}  // namespace tolvex::engine
