// The program's own front end through the application scheme, with the
// configuration built from the application context.
#include <gtest/gtest.h>

#include "app_context/app_context.h"
#include "desktop_app/desktop_program.h"
#include "shell_fixture.h"
#include "support/waits.h"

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
  const auto kLoad = kHangBound.get();
  ASSERT_TRUE(pump_until([&] { return shell.title("main").value_or("") == "Vantiro Code"; }, kLoad));
  // The page sets its own title once it knows the product name, so the answer
  // comes back from the script itself.
  auto answer = shell.run_script("main",
                                 "const r = await fetch(location.href);"
                                 "return 'csp:' + r.headers.get('content-security-policy') +"
                                 "  ' bridge:' + typeof window.__TOLVEX_IPC__;");
  ASSERT_TRUE(answer) << answer.error();
  const std::string& title = *answer;
  EXPECT_TRUE(title.starts_with("csp:default-src 'self';")) << title;
  EXPECT_NE(title.find("script-src 'self' 'wasm-unsafe-eval' 'sha256-"), std::string::npos) << title;
  for (std::string_view directive : {"object-src 'none'", "base-uri 'none'", "form-action 'none'"})
    EXPECT_NE(title.find(directive), std::string::npos) << directive << ": " << title;
  EXPECT_EQ(title.find("'unsafe-eval'"), std::string::npos) << title;
  EXPECT_TRUE(title.ends_with(" bridge:object")) << title;
}

}  // namespace
}  // namespace tolvex::testing
