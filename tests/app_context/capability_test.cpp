#include "app_context/capability.h"

#include <gtest/gtest.h>

#include "app_context/origin.h"

namespace tolvex::app_context {
namespace {

const CommandPermissions& table() {
  static const CommandPermissions t = CommandPermissions::build();
  return t;
}

TEST(WildcardTest, MatchesWholeTextWithStars) {
  struct Case {
    std::string_view pattern, text;
    bool match;
  };
  const Case cases[] = {
      {"file-explorer-*", "file-explorer-", true},   {"file-explorer-*", "file-explorer-a/b", true},
      {"file-explorer-*", "file-explorer", false},   {"main", "Main", false},
      {"main", "main2", false},                       {"https://*", "https://x.test/a?b", true},
      {"*", "", true},                                {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbYcd", false},                     {"mailto:*", "file:///etc/passwd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

TEST(CapabilityTest, ResolvesTo132CommandsWith136Grants) {
  const auto& allowed = table().allowed_commands();
  EXPECT_EQ(allowed.size(), 132u);
  std::size_t records = 0;
  for (const auto& [key, grants] : allowed) {
    records += grants.size();
    for (const auto& g : grants) {
      EXPECT_TRUE(g.local);
      EXPECT_EQ(g.windows, capability_windows());
      EXPECT_TRUE(g.webviews.empty());
    }
  }
  EXPECT_EQ(records, 136u);
  for (auto twice : {"plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:window|is_maximized"})
    EXPECT_EQ(allowed.at(twice).size(), 2u) << twice;
  EXPECT_TRUE(table().denied_commands().empty());
  std::map<std::string, int> per_group;
  for (const auto& [key, grants] : allowed) per_group[key.substr(7, key.find('|') - 7)]++;
  EXPECT_EQ(per_group, (std::map<std::string, int>{{"app", 7}, {"event", 4}, {"image", 5}, {"menu", 22},
                                                    {"path", 8}, {"resources", 1}, {"tray", 11}, {"webview", 6},
                                                    {"window", 36}, {"dialog", 5}, {"notification", 16},
                                                    {"opener", 2}, {"process", 2}, {"updater", 4},
                                                    {"window-state", 3}}));
  EXPECT_EQ(table().manifests().size(), 16u);
}

TEST(CapabilityTest, WindowLabelsAndOriginDecide) {
  auto local = [](std::string_view label) { return CallerInfo{label, label, true}; };
  for (auto label : {"main", "about", "pet", "spec-hub", "file-explorer", "file-explorer-", "file-explorer-x1",
                     "browser-agent-dock", "browser-agent-window", "main-2"})
    EXPECT_TRUE(table().allows("plugin:window|set_focus", local(label))) << label;
  for (auto label : {"Main", "settings", "file-explorerx", "mainx", "", "schema-hub", "Spec-hub"})
    EXPECT_FALSE(table().allows("plugin:window|set_focus", local(label))) << label;
  // The application's own commands are not governed here, whatever the window.
  EXPECT_TRUE(table().allows("git_status", local("settings")));
  // A remote page in a listed window gets nothing.
  EXPECT_FALSE(table().allows("plugin:window|set_focus", CallerInfo{"main", "main", false}));
  // Permissions that exist but are not granted.
  for (auto cmd : {"plugin:window|hide", "plugin:window|maximize", "plugin:window|set_size", "plugin:opener|open_path"})
    EXPECT_FALSE(table().allows(cmd, local("main"))) << cmd;
  EXPECT_EQ(table().matching_grants("plugin:event|emit", local("main")).size(), 2u);
}

TEST(CapabilityTest, OpenerOpensOnlyItsUrlPatterns) {
  EXPECT_TRUE(table().opener_allows_url("https://example.test/x"));
  EXPECT_TRUE(table().opener_allows_url("mailto:a@b.test"));
  EXPECT_TRUE(table().opener_allows_url("tel:123"));
  EXPECT_TRUE(table().opener_allows_url("http://127.0.0.1:3080/"));
  EXPECT_FALSE(table().opener_allows_url("file:///etc/passwd"));
  EXPECT_FALSE(table().opener_allows_url("javascript:alert(1)"));
  ASSERT_NE(table().global_scope("opener"), nullptr);
  EXPECT_EQ(table().global_scope("opener")->allow.size(), 4u);
}

TEST(OriginTest, OnlyTheApplicationsOwnPagesCount) {
  struct Case {
    std::string_view origin;
    bool app;
  };
  const Case cases[] = {
      {"tolvex://localhost", true},
      {"tolvex://localhost/index.html", true},
      {"TOLVEX://LOCALHOST/", true},
      {"tolvex://evil.test", false},
      {"tolvex://localhost:99", false},
      {"http://localhost:1420", false},
      {"http://127.0.0.1:1420/", false},
      {"http://[::1]:1420", false},
      {"http://localhost:1421", false},
      {"https://localhost:1420", false},
      {"http://localhost.evil.test:1420", false},
      {"http://localhost:1420@evil.test", false},
      {"https://example.test", false},
      {"data:text/html,<script>", false},
      {"file:///tmp/x.html", false},
      {"null", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_app_origin(c.origin), c.app) << c.origin;
  }
}

}  // namespace
}  // namespace tolvex::app_context
