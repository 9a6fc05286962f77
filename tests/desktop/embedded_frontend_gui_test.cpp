// The program's own front end through the application scheme, with the
// configuration built from the application context.
#include <gtest/gtest.h>

#include "app_context/app_context.h"
#include "desktop_app/desktop_program.h"
#include "shell_fixture.h"

namespace tolvex::testing {
namespace {

TEST(EmbeddedFrontEnd, IsServedWithThePolicyAndGetsTheBridge) {
  TempDir data;
  auto context = app_context::build_app_context();
  desktop::Shell shell(desktop_app::shell_config_from(context, data.path()));
  desktop::WindowOptions o;
  o.label = "main";
  o.width = 800;
  o.height = 600;
  ASSERT_TRUE(shell.create_window(o));
  // A loaded machine can take a while to start the web process.
  constexpr auto kLoad = std::chrono::seconds(60);
  ASSERT_TRUE(pump_until([&] { return shell.title("main").value_or("") == "Vantiro Code"; }, kLoad));
  ASSERT_TRUE(shell.eval("main",
                         "fetch(location.href).then(function (r) {"
                         "  document.title = 'csp:' + r.headers.get('content-security-policy') +"
                         "    ' bridge:' + typeof window.__TOLVEX_IPC__; });"));
  std::string title;
  ASSERT_TRUE(pump_until([&] {
    title = shell.title("main").value_or("");
    return title.starts_with("csp:");
  }, kLoad));
  EXPECT_TRUE(title.starts_with("csp:default-src 'self';")) << title;
  EXPECT_NE(title.find("script-src 'self' 'unsafe-eval' 'wasm-unsafe-eval' 'sha256-"), std::string::npos) << title;
  EXPECT_TRUE(title.ends_with(" bridge:object")) << title;
}

}  // namespace
}  // namespace tolvex::testing
