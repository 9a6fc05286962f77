// The build step that turns a front-end folder into the asset table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/process.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::app_context {
namespace {

std::string tool() { return std::string(TOLVEX_BINARY_DIR) + "/src/tolvex_embed_assets"; }

TEST(EmbedAssetsTest, IdenticalFilesShareOneStreamAndScriptsAreHashed) {
  testing::TempDir dir;
  dir.write("front/index.html", "<html><script>inline()</script><script src=/a.js></script></html>");
  dir.write("front/app-icon.png", "same bytes");
  dir.write("front/assets/icon-X.png", "same bytes");
  dir.write("front/assets/a.js", "a()");
  dir.write("front/assets/w.mjs", "w()");
  auto out = dir / "out.cpp";
  auto run = process::run({.argv = {tool(), (dir / "front").string(), out.string()}},
                          testing::hang_deadline());
  ASSERT_TRUE(run) << run.error();
  ASSERT_TRUE(run->status.success()) << run->stderr_text;
  std::string text = testing::read_file(out);
  auto count = [&](std::string_view needle) {
    int n = 0;
    for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
    return n;
  };
  auto stream_of = [&](std::string_view key) {
    auto pos = text.find("{\"" + std::string(key) + "\", {kStream");
    if (pos == std::string::npos) return std::string("missing");
    auto start = text.find("kStream", pos);
    return text.substr(start, text.find(',', start) - start);
  };
  EXPECT_EQ(count("const std::uint8_t kStream"), 4);  // five files, four contents
  EXPECT_EQ(stream_of("/app-icon.png"), stream_of("/assets/icon-X.png"));
  EXPECT_NE(stream_of("/app-icon.png"), stream_of("/assets/a.js"));
  // Two script files in the global list, one inline script for the document.
  EXPECT_EQ(count("CspHash::Kind::Script, \"'sha256-"), 3);
  EXPECT_NE(text.find("{\"/index.html\", kDocument"), std::string::npos);
}

TEST(EmbedAssetsTest, RefusesAFolderWithoutAnEntryDocument) {
  testing::TempDir dir;
  dir.write("front/a.js", "a()");
  auto run = process::run({.argv = {tool(), (dir / "front").string(), (dir / "out.cpp").string()}},
                          testing::hang_deadline());
  ASSERT_TRUE(run) << run.error();
  EXPECT_FALSE(run->status.success());
  EXPECT_NE(run->stderr_text.find("no index.html"), std::string::npos);
}

TEST(EmbedAssetsTest, TakesAQualityFromZeroToEleven) {
  testing::TempDir dir;
  dir.write("front/index.html", "<html></html>");
  for (std::string quality : {"0", "5", "11"}) {
    auto run = process::run({.argv = {tool(), (dir / "front").string(), (dir / "out.cpp").string(), quality}},
                            testing::hang_deadline());
    ASSERT_TRUE(run) << run.error();
    EXPECT_TRUE(run->status.success()) << quality << ": " << run->stderr_text;
  }
  for (std::string quality : {"12", "-1", "5x", ""}) {
    auto run = process::run({.argv = {tool(), (dir / "front").string(), (dir / "bad.cpp").string(), quality}},
                            testing::hang_deadline());
    ASSERT_TRUE(run) << run.error();
    EXPECT_FALSE(run->status.success()) << quality;
    EXPECT_NE(run->stderr_text.find("quality is a whole number"), std::string::npos) << run->stderr_text;
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.cpp")) << quality;
  }
}

}  // namespace
}  // namespace tolvex::app_context
