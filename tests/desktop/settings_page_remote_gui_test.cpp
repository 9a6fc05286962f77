// Remote mode from the settings in the real window: a person points the
// program at a running daemon, the sidebar then lists the daemon's
// workspaces, and the daemon's web service is started with its address shown.
#include <gtest/gtest.h>

#include "page_driver.h"
#include "remote_fixture.h"
#include "support/line_client.h"
#include "support/temp_dir.h"

namespace tolvex::testing {
namespace {

TEST(SettingsPageRemote, RemoteModeListsTheDaemonsWorkspacesAndStartsItsWebService) {
  RemoteFixture r;
  ASSERT_TRUE(r.f.program);
  TempDir project;
  const std::string name = "daemon-side";
  write_file(r.daemon_data() / "workspaces.json",
             json_text(nlohmann::json::array({{{"id", "d1"}, {"name", name}, {"path", project.path().string()}}})));
  ASSERT_TRUE(r.start_daemon({"CLAUDE_HOME=" + (r.daemon_home() / ".claude").string()}));

  ASSERT_TRUE(r.f.wait_for_page());
  PageDriver page(r.f);
  ASSERT_TRUE(page.wait_for("navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "Remote", "navigation", "Settings"));
  ASSERT_TRUE(page.choose("Backend", "remote", "region", "Remote"));
  ASSERT_TRUE(page.fill("textbox", "Remote backend host", r.daemon->host(), "region", "Remote"));
  ASSERT_TRUE(page.fill("textbox", "Remote backend token", RemoteFixture::kToken, "region", "Remote"));
  page.screenshot("remote-settings");
  // The first Save is the backend's form.
  ASSERT_TRUE(page.evaluate("(() => { const b = [...document.querySelectorAll('section[aria-label=\"Remote\"] button')]"
                            ".find(x => x.textContent === 'Save' && !x.disabled); b?.click(); return String(!!b); })()") ==
              "true");
  ASSERT_TRUE(page.wait_for("button", name, "navigation", "Workspaces"))
      << page.evaluate("document.querySelector('[role=dialog]')?.innerText ?? ''");
  {
    auto settings = r.f.program->state()->app_settings.get();
    EXPECT_EQ(settings.backend_mode, types::BackendMode::Remote);
    EXPECT_EQ(settings.remote_backend_host, r.daemon->host());
    EXPECT_EQ(settings.remote_backend_token, std::string(RemoteFixture::kToken));
  }
  page.screenshot("daemon-workspaces");

  // The daemon's web service on a port of its own, as a person types it, with
  // its address shown; a port some other program holds is given up for another.
  int port = 0;
  auto start_on = [&](std::uint16_t candidate) {
    port = candidate;
    EXPECT_TRUE(page.fill("textbox", "Web service port", std::to_string(port), "region", "Remote"));
    EXPECT_EQ(page.evaluate("(() => { const b = [...document.querySelectorAll('section[aria-label=\"Remote\"] button')]"
                            ".filter(x => x.textContent === 'Save' && !x.disabled); b[0]?.click(); return String(b.length); })()"),
              "1");
    EXPECT_TRUE(pump_until([&] { return r.f.program->state()->app_settings.get().web_service_port == port; }));
    // Start takes the port the page holds, which it learns from the save's
    // answer: that comes a moment after the native side has the port, so wait
    // for the form to say "Saved." as a person would.
    EXPECT_TRUE(pump_until([&] {
      return page.evaluate("(() => { const i = [...document.querySelectorAll('input')].find(x => x.labels?.[0]?.textContent === 'Web service port');"
                           " return String(i?.closest('form')?.querySelector('[role=status]')?.textContent === 'Saved.'); })()") == "true";
    }));
    EXPECT_TRUE(page.click("button", "Start web service", "region", "Remote"));
    // The token's button shows once the service runs; an error when it could not.
    std::string outcome;
    EXPECT_TRUE(pump_until([&] {
      outcome = page.evaluate(
          "(() => { const s = document.querySelector('section[aria-label=\"Remote\"]');"
          " if ([...s.querySelectorAll('button')].some(b => b.textContent === 'Show token')) return 'running';"
          " const start = [...s.querySelectorAll('button')].find(b => b.textContent === 'Start web service');"
          " const alert = start?.closest('.form')?.querySelector('[role=alert]');"
          " return alert && !start.disabled ? 'failed: ' + alert.textContent : ''; })()");
      return !outcome.empty();
    })) << page.evaluate("document.querySelector('[aria-label=\"Remote\"]')?.innerText ?? ''");
    return outcome == "running";
  };
  ASSERT_TRUE(with_fixed_port(start_on));
  const std::string address = page.evaluate(
      "[...document.querySelectorAll('section[aria-label=\"Remote\"] a')].map(a => a.textContent).find(t => t.includes(':" +
      std::to_string(port) + "')) ?? ''");
  EXPECT_FALSE(address.empty()) << page.evaluate("document.querySelector('[aria-label=\"Remote\"]')?.innerText ?? ''");
  auto status = r.daemon_answer("get_web_server_status", nlohmann::json::object());
  EXPECT_EQ(status.value("running", false), true) << status;
  EXPECT_EQ(status.value("webPort", 0), port) << status;
  page.evaluate("document.querySelector('section[aria-label=\"Remote\"] a')?.scrollIntoView({block: 'center'}), 'ok'");
  page.screenshot("web-service");

  // Back to local: the daemon's workspace leaves the sidebar.
  ASSERT_TRUE(page.click("button", "Stop web service", "region", "Remote"));
  ASSERT_TRUE(page.choose("Backend", "local", "region", "Remote"));
  ASSERT_TRUE(page.evaluate("(() => { const b = [...document.querySelectorAll('section[aria-label=\"Remote\"] button')]"
                            ".find(x => x.textContent === 'Save' && !x.disabled); b?.click(); return String(!!b); })()") ==
              "true");
  ASSERT_TRUE(page.wait_gone("button", name, "navigation", "Workspaces"));
  page.screenshot("local-again");
}

}  // namespace
}  // namespace tolvex::testing
