#include <gtest/gtest.h>

#include "computer_use/path_text.h"
#include "computer_use/plist_helpers.h"

namespace tolvex::testing {
namespace {

using namespace computer_use;

TEST(ComputerUseText, OutputSnippet) {
  struct Case {
    std::string text;
    std::optional<std::string> snippet;
  };
  std::string e240(240, 'e');
  std::string ae240;
  for (int i = 0; i < 240; ++i) ae240 += "\u00e4";
  std::vector<Case> cases{
      {"", std::nullopt},
      {" \n\t\u3000 ", std::nullopt},
      {"  one\n\ttwo\r\n  three ", "one two three"},
      {e240, e240},
      {e240 + "f", e240 + "..."},
      {ae240 + "\u00e4", ae240 + "..."},  // characters, not bytes
  };
  for (const auto& c : cases) EXPECT_EQ(output_snippet(c.text), c.snippet) << c.text.size();
}

TEST(ComputerUseText, NormalizePathAndUtf8) {
  EXPECT_EQ(normalize_path("bin//./helper"), std::filesystem::path("bin/helper"));
  EXPECT_EQ(normalize_path("a/../b"), std::filesystem::path("a/../b"));
  EXPECT_EQ(normalize_path("/x/./y/"), std::filesystem::path("/x/y"));
  EXPECT_EQ(path_to_string(std::filesystem::path("/tmp/\xff\xfe")), std::nullopt);
  EXPECT_EQ(path_to_string(std::filesystem::path("/tmp/\u00e4")), "/tmp/\u00e4");
  EXPECT_EQ(current_host_path(HostPlatform{.os = "linux", .executable = "/opt/x"}), "/opt/x");
  EXPECT_TRUE(current_host_path(HostPlatform{.os = "linux"}));  // /proc/self/exe
}

TEST(ComputerUsePlist, Scans) {
  const std::string plist = R"(<plist><dict>
    <key>CFBundleIdentifier</key><string>com.a&amp;lt;b</string>
    <key>CFBundleURLSchemes</key><array><string>CUA-Launch</string><string>x&quot;y&apos;</string></array>
    <key>Empty</key>
  </dict></plist>)";
  EXPECT_EQ(plist_string(plist, "CFBundleIdentifier"), "com.a&lt;b");  // decoded once
  EXPECT_EQ(plist_array_strings(plist, "CFBundleURLSchemes"), (std::vector<std::string>{"CUA-Launch", "x\"y'"}));
  EXPECT_EQ(plist_string(plist, "Missing"), std::nullopt);
  EXPECT_EQ(plist_string(plist, "Empty"), std::nullopt);
  EXPECT_TRUE(plist_array_strings(plist, "Empty").empty());
  EXPECT_EQ(xml_strings("<string>a</string><string>&lt;&gt;&amp;</string><string>open"),
            (std::vector<std::string>{"a", "<>&"}));
}

}  // namespace
}  // namespace tolvex::testing
