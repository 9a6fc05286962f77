// The page driver's own script, compiled with the gui tests (the file name
// makes it part of that test program).
#include "page_driver.h"
#include "page_driver_script.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/file_io.h"
#include "support/build_paths.h"
#include "support/json_text.h"

namespace tolvex::testing {
namespace {

std::string js(const std::string& text) { return json_text(nlohmann::json(text)); }

}  // namespace

PageDriver::PageDriver(ProgramFixture& fixture, std::string window) : fixture_(fixture), window_(std::move(window)) {}

Result<std::string> PageDriver::run(const std::string& body) {
  // The helpers go first in the same call: a page reloaded since the last
  // call has none, and one round trip per query keeps a wait's polling cheap.
  return fixture_.program->shell().run_script(window_, kPageDriverDefine + body);
}

bool PageDriver::until(const std::string& expression) {
  // Each query walks the whole document in the web process; on a loaded
  // machine querying it back to back takes the processor from the page and
  // the agents the test waits for. The loop stays pumped meanwhile, so the
  // page's own work is not held up, and the first query goes at once.
  auto next = std::chrono::steady_clock::time_point{};
  return pump_until([&] {
    const auto now = std::chrono::steady_clock::now();
    if (now < next) return false;
    next = now + kQuerySpacing;
    auto r = run("return String(!!(" + expression + "));");
    return r && *r == "true";
  });
}

std::string PageDriver::locate(const std::string& role, const std::string& name, const std::string& within_role,
                               const std::string& within_name) {
  return "window.__driver.find(" + js(role) + ", " + js(name) + ", " + js(within_role) + ", " + js(within_name) + ")";
}

bool PageDriver::wait_for(const std::string& role, const std::string& name, const std::string& within_role,
                          const std::string& within_name) {
  return until(locate(role, name, within_role, within_name));
}

bool PageDriver::wait_gone(const std::string& role, const std::string& name, const std::string& within_role,
                           const std::string& within_name) {
  return until("!" + locate(role, name, within_role, within_name));
}

bool PageDriver::click(const std::string& role, const std::string& name, const std::string& within_role,
                       const std::string& within_name) {
  if (!wait_for(role, name, within_role, within_name)) return false;
  auto r = run(locate(role, name, within_role, within_name) + ".click(); return 'ok';");
  return r && *r == "ok";
}

bool PageDriver::fill(const std::string& role, const std::string& name, const std::string& value,
                      const std::string& within_role, const std::string& within_name) {
  if (!wait_for(role, name, within_role, within_name)) return false;
  auto r = run("const el = " + locate(role, name, within_role, within_name) + "; el.focus(); window.__driver.setValue(el, " +
               js(value) + "); return 'ok';");
  return r && *r == "ok";
}

bool PageDriver::choose(const std::string& name, const std::string& value, const std::string& within_role,
                        const std::string& within_name) {
  return fill("combobox", name, value, within_role, within_name);
}

std::string PageDriver::evaluate(const std::string& expression) {
  auto r = run("return (" + expression + ");");
  return r ? *r : "script error: " + r.error();
}

bool PageDriver::reload() {
  if (evaluate("(window.__driverOldPage = true, location.reload(), 'ok')") != "ok") return false;
  return pump_until([&] {
    auto r = fixture_.program->shell().run_script(
        window_, "return String(!window.__driverOldPage && window.__TOLVEX_RENDERER_READY__ === true);");
    return r && *r == "true";
  });
}

std::filesystem::path PageDriver::screenshot(const std::string& label) {
  // A window the page has not shown yet has nothing to take a picture of.
  Result<std::string> png = std::unexpected(std::string("no snapshot taken"));
  pump_until([&] {
    png = fixture_.program->shell().snapshot_png(window_);
    return png.has_value();
  });
  if (!png) {
    ADD_FAILURE() << "no screenshot: " << png.error();
    return {};
  }
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "%02d-", ++shots_);
  auto file = test_output_dir() / (prefix + label + ".png");
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (auto st = core::write_string_atomically(file, *png); !st) {
    ADD_FAILURE() << "screenshot " << file << ": " << st.error();
    return {};
  }
  return file;
}

std::filesystem::path test_output_dir() {
  const char* env = std::getenv("TOLVEX_TEST_OUTPUT");
  std::filesystem::path root = env && *env ? std::filesystem::path(env) : std::filesystem::path(TOLVEX_BINARY_DIR) / "test-output";
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info) root = root / info->test_suite_name() / info->name();
  return root;
}

}  // namespace tolvex::testing
