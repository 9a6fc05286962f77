// The desktop program in this process: what its setup hands the shell, and
// how it leaves.
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_paths/app_paths.h"
#include "core/crypto.h"
#include "core/deadline.h"
#include "core/sync.h"
#include "desktop_app/desktop_program.h"
#include "program_fixture.h"
#include "state/app_state.h"
#include "support/commands.h"

namespace tolvex::testing {
namespace {

// GLib's warnings and criticals (every domain) while this object lives. All
// of GLib's log reaches the structured writer, which a process may set only
// once: the first capture installs one that passes everything on.
class GlibWarnings {
 public:
  GlibWarnings() {
    static const bool installed = [] {
      g_log_set_writer_func(write, nullptr, nullptr);
      return true;
    }();
    (void)installed;
    seen().with([](auto& s) { s = std::vector<std::string>{}; });
  }
  ~GlibWarnings() { seen().with([](auto& s) { s.reset(); }); }
  std::vector<std::string> messages() const {
    return seen().with([](auto& s) { return s.value_or(std::vector<std::string>{}); });
  }

 private:
  using Seen = core::Synchronized<std::optional<std::vector<std::string>>>;
  static Seen& seen() {
    static Seen s;
    return s;
  }
  static GLogWriterOutput write(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer data) {
    if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
      std::string domain, message;
      for (gsize i = 0; i < n; ++i) {
        std::string_view key = fields[i].key;
        if (fields[i].length >= 0) continue;  // not text
        if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
        if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
      }
      seen().with([&](auto& s) {
        if (s) s->push_back(domain + ": " + message);
      });
    }
    return g_log_writer_default(level, fields, n, data);
  }
};

std::filesystem::path write_png(const std::filesystem::path& file, const std::string& bytes) {
  write_file(file, bytes);
  return file;
}

TEST(DesktopProgram, AssetRootsFollowTheStateAndItsWorkspaces) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  // A 1x1 PNG, loaded by the page as the front end shows local pictures.
  const std::string png =
      *crypto::base64_decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==");
  int attempt = 0;
  auto load = [&](const std::filesystem::path& file) {
    // A fresh query each time, so no answer comes from the page's cache.
    auto url = asset_url(file) + "?n=" + std::to_string(++attempt);
    return f.program->shell()
        .run_script("main", "return await new Promise(function (done) { var i = new Image();"
                            " i.onload = function () { done('loaded'); }; i.onerror = function () { done('refused'); };"
                            " i.src = " + nlohmann::json(url).dump() + "; });")
        .value_or("script failed");
  };
  auto data = f.program->state()->data_dir();
  auto home = *app_paths::app_home_dir();
  TempDir workspace, elsewhere;
  const auto in_data = write_png(data / "pictures" / "a.png", png);
  const auto in_home = write_png(home / "b.png", png);
  const auto hidden = write_png(data / ".private" / "c.png", png);
  const auto in_workspace = write_png(workspace / "shot.png", png);
  const auto outside = write_png(elsewhere / "d.png", png);

  EXPECT_EQ(load(in_data), "loaded");
  EXPECT_EQ(load(in_home), "loaded");
  EXPECT_EQ(load(hidden), "refused");
  EXPECT_EQ(load(outside), "refused");
  EXPECT_EQ(load(in_workspace), "refused") << "not a workspace yet";

  auto set_workspaces = [&](bool with) {
    f.program->state()->workspaces.with([&](storage::WorkspaceMap& map) {
      map.clear();
      if (with) map["w1"] = types::WorkspaceEntry{.id = "w1", .name = "shots", .path = workspace.path().string()};
    });
    f.program->sync_asset_roots();
  };
  set_workspaces(true);
  EXPECT_EQ(load(in_workspace), "loaded");
  EXPECT_EQ(load(outside), "refused");
  set_workspaces(false);
  EXPECT_EQ(load(in_workspace), "refused") << "a removed workspace's files are no longer served";
  EXPECT_EQ(load(in_data), "loaded");
}

TEST(DesktopProgram, ExitStepsThatNeedTheWindowsRunWhileTheLoopServes) {
  // A step of the clean-up asks the window system something: it is answered
  // (the loop still runs), and the loop ends after the clean-up.
  auto shell = std::make_shared<std::atomic<desktop::Shell*>>(nullptr);
  auto answers = std::make_shared<core::Synchronized<std::vector<std::string>>>();
  auto steps = program::default_program_steps();
  for (auto phase : {program::ExitPhase::Sessions, program::ExitPhase::Terminals}) {
    steps.exit.push_back({phase, "ask the windows", [shell, answers](program::ProgramContext&) {
                            auto visible = shell->load()->is_visible("main");
                            answers->with([&](auto& a) { a.push_back(visible ? "answered" : visible.error()); });
                          }});
  }
  ProgramFixture f(std::move(steps));
  ASSERT_TRUE(f.program);
  *shell = &f.program->shell();
  f.program->shell().request_exit(3);
  f.program->shell().request_exit(5);  // while the first runs: changes nothing
  EXPECT_EQ(f.program->run(), 3);
  EXPECT_EQ(answers->get(), (std::vector<std::string>{"answered", "answered"}));
}

TEST(DesktopProgram, EndsWithoutAGlibWarning) {
  // The start-up fallback is a one-shot timer, which GLib ends once it has
  // run; the signal handlers stay attached until the program goes. Its end
  // destroys the second kind only, so GLib has nothing to complain about.
  core::ScopedTimeoutOverride fallback(desktop_app::kMainWindowShowFallback.name(), std::chrono::milliseconds(0));
  GlibWarnings glib;
  {
    ProgramFixture f;
    ASSERT_TRUE(f.program);
    ASSERT_TRUE(pump_until([&] { return f.program->shell().is_visible("main").value_or(false); }));
    f.program->shell().request_exit(0);
    EXPECT_EQ(f.program->run(), 0);
  }
  EXPECT_THAT(glib.messages(), ::testing::IsEmpty());
}

TEST(DesktopProgram, AWindowCommandRunningAsItEndsIsAnswered) {
  // The page asked the window system something just before the program
  // goes. The command waits for the loop, which keeps serving until it is
  // answered; the window system then ends on the loop's own thread (GTK
  // aborts when a window goes on another).
  auto answers = std::make_shared<core::Synchronized<std::vector<std::string>>>();
  {
    ProgramFixture f;
    ASSERT_TRUE(f.program);
    ASSERT_TRUE(f.wait_for_page());
    for (int i = 0; i < 3; ++i) {
      auto call = make_invocation("plugin:window|is_visible", nlohmann::json::object());
      call.reply = [answers](command_registry::CommandAnswer a) {
        answers->with([&](auto& all) { all.push_back(a ? std::string("answered") : std::string(a.error())); });
      };
      f.program->dispatcher().invoke(std::move(call));
    }
  }
  EXPECT_EQ(answers->get(), (std::vector<std::string>{"answered", "answered", "answered"}));
}

}  // namespace
}  // namespace tolvex::testing
