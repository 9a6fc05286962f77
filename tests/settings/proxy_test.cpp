#include "settings/proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "core/env.h"
#include "core/process.h"
#include "program/steps.h"
#include "support/temp_dir.h"

namespace tolvex::settings {
namespace {

using types::AppSettings;
using Values = std::map<std::string, std::optional<std::string>>;

AppSettings proxy(bool enabled, std::optional<std::string> url) {
  AppSettings s;
  s.system_proxy_enabled = enabled;
  s.system_proxy_url = std::move(url);
  return s;
}

Values current() {
  Values out;
  for (auto& [name, value] : snapshot_current_proxy_env()) out[name] = value;
  return out;
}

// Each test starts the process's proxy variables from what it sets here,
// with a proxy environment that has taken no snapshot yet.
class ProxyEnvironmentTest : public ::testing::Test {
 protected:
  void start_with(const Values& values) {
    for (auto name : kProxyVariables) env::remove_override(std::string(name));
    for (const auto& [name, value] : values) env::apply_overrides({{name, value}});
  }
  env::ScopedOverrides saved_;
  ProxyEnvironment proxy_env_;
};

TEST(ProxyValidation, RefusalsAndTheirTexts) {
  struct Case {
    AppSettings settings;
    std::string error;  // empty: valid
  };
  const Case cases[] = {
      {proxy(false, std::nullopt), ""},
      {proxy(false, "not a url at all"), ""},
      {proxy(true, std::nullopt), "Proxy URL is required when network proxy is enabled."},
      {proxy(true, "   "), "Proxy URL is required when network proxy is enabled."},
      {proxy(true, " http://proxy.local:3128 "), ""},
      {proxy(true, "proxy.local:3128"), ""},
      {proxy(true, "socks5h://127.0.0.1:1080"), ""},
      {proxy(true, "https://user:pa55@proxy.local"), ""},
      {proxy(true, "ftp://proxy.local"), "Invalid proxy URL: unsupported proxy scheme \"ftp\""},
  };
  for (const auto& c : cases) {
    auto st = validate_proxy_settings(c.settings);
    if (c.error.empty())
      EXPECT_TRUE(st) << c.settings.system_proxy_url.value_or("") << ": " << st.error();
    else
      EXPECT_EQ(st ? "" : st.error(), c.error) << c.settings.system_proxy_url.value_or("");
  }
}

TEST(ProxyValidation, RefusalNeverShowsTheCredentials) {
  const std::string urls[] = {"http://alice:s3cret@bad host:8080", "http://alice:s3cret@proxy:99999",
                             std::string("http://alice:s3cret@proxy\0:80", 29), "http://alice:s3cret@"};
  for (const auto& url : urls) {
    auto st = validate_proxy_settings(proxy(true, url));
    ASSERT_FALSE(st) << url;
    EXPECT_TRUE(st.error().starts_with("Invalid proxy URL: ")) << st.error();
    EXPECT_EQ(st.error().find("s3cret"), std::string::npos) << st.error();
    EXPECT_EQ(st.error().find("alice"), std::string::npos) << st.error();
  }
}

TEST(ProxyValidation, NoProxyValuesSkipBlanksAndRepeatsIgnoringCase) {
  std::vector<std::string> list;
  append_no_proxy_values(list, " corp.example , LOCALHOST,,");
  append_no_proxy_values(list, "Corp.Example,10.0.0.1");
  append_no_proxy_values(list, kLoopbackNoProxy);
  EXPECT_EQ(list, (std::vector<std::string>{"corp.example", "LOCALHOST", "10.0.0.1", "127.0.0.1", "::1"}));
}

TEST_F(ProxyEnvironmentTest, NoProxyKeepsTheStartValuesAndAddsLoopback) {
  start_with({{"NO_PROXY", "internal.example, LOCALHOST"}});
  ASSERT_TRUE(proxy_env_.apply(proxy(true, "http://proxy:3128")));
  auto now = current();
  EXPECT_EQ(now["NO_PROXY"], "internal.example,LOCALHOST,127.0.0.1,::1");
  EXPECT_EQ(now["no_proxy"], now["NO_PROXY"]);
  for (auto name : {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "http_proxy", "https_proxy", "all_proxy"})
    EXPECT_EQ(now[name], "http://proxy:3128") << name;
}

TEST_F(ProxyEnvironmentTest, SwitchingOffRestoresTheStartValues) {
  start_with({{"HTTPS_PROXY", "http://corporate:8080"}});
  Values at_start = current();
  ASSERT_TRUE(proxy_env_.apply(proxy(true, "http://first:1")));
  EXPECT_EQ(current()["HTTPS_PROXY"], "http://first:1");
  ASSERT_TRUE(proxy_env_.apply(proxy(true, "http://second:2")));
  Values second = current();
  for (auto name : {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "http_proxy", "https_proxy", "all_proxy"})
    EXPECT_EQ(second[name], "http://second:2") << name;
  EXPECT_EQ(second["NO_PROXY"], "localhost,127.0.0.1,::1");
  ASSERT_TRUE(proxy_env_.apply(proxy(false, "http://second:2")));
  EXPECT_EQ(current(), at_start);
  EXPECT_EQ(current()["HTTPS_PROXY"], "http://corporate:8080");
  EXPECT_EQ(current()["https_proxy"], std::nullopt);
}

TEST_F(ProxyEnvironmentTest, RefusedSettingsChangeNothing) {
  start_with({{"http_proxy", "http://keep:1"}});
  Values before = current();
  auto st = proxy_env_.apply(proxy(true, "   "));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Proxy URL is required when network proxy is enabled.");
  EXPECT_EQ(current(), before);
}

TEST_F(ProxyEnvironmentTest, ChildrenStartedAfterwardsSeeTheVariables) {
  start_with({});
  auto child_env = [] {
    auto out = process::run({.argv = {"/usr/bin/env"}}, core::Deadline::after(std::chrono::seconds(20)));
    EXPECT_TRUE(out) << (out ? "" : out.error());
    Values seen;
    std::istringstream lines(out ? out->stdout_text : "");
    for (std::string line; std::getline(lines, line);) {
      auto eq = line.find('=');
      std::string name = line.substr(0, eq);
      for (auto managed : kProxyVariables)
        if (name == managed) seen[name] = line.substr(eq + 1);
    }
    return seen;
  };
  ASSERT_TRUE(proxy_env_.apply(proxy(true, "socks5://10.1.2.3:1080")));
  Values seen = child_env();
  EXPECT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen["ALL_PROXY"], "socks5://10.1.2.3:1080");
  EXPECT_EQ(seen["no_proxy"], "localhost,127.0.0.1,::1");
  ASSERT_TRUE(proxy_env_.apply(proxy(false, std::nullopt)));
  EXPECT_TRUE(child_env().empty());
}

TEST(ProxyAtStartUp, PersistedSettingsReachTheEnvironmentOrAreReported) {
  testing::TempHome home;
  env::remove_override("DBUS_SESSION_BUS_ADDRESS");
  auto steps = program::default_program_steps();
  std::erase_if(steps.start, [](const auto& step) { return step.name != "state" && step.name != "proxy"; });
  std::string printed;
  auto start = [&] {
    program::ProgramContext context{.data_dir = home.data(),
                                    .print_error = [&](std::string_view line) { printed += line; }};
    return program::run_startup(steps, context);
  };

  home.write("data/settings.json", R"({"systemProxyEnabled": true, "systemProxyUrl": "  "})");
  ASSERT_TRUE(start());
  EXPECT_EQ(printed,
            "[proxy] failed to apply persisted proxy settings: Proxy URL is required when network proxy is enabled.\n");

  printed.clear();
  home.write("data/settings.json", R"({"systemProxyEnabled": true, "systemProxyUrl": "http://proxy.local:3128"})");
  ASSERT_TRUE(start());
  EXPECT_EQ(printed, "");
  EXPECT_EQ(env::get("https_proxy"), "http://proxy.local:3128");
}

}  // namespace
}  // namespace tolvex::settings
