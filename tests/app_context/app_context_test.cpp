/*
 * Checks the context the application starts with (identity, configuration, package data,
 * permissions) and the entry page it serves along with its content security policy. Small parsers
 * for the bundle marker, versions and URLs are tested on tables of good and bad input. The rest is
 * about AssetScope, which decides whether a file on disk may be served: roots are registered
 * first, then paths are resolved against them, and one chosen sound file is allowed outside the
 * roots. Those tests work on real files and links in a TempDir, since the answer depends on what a
 * path leads to.
 */
#include "app_context/app_context.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/log.h"
#include "support/temp_dir.h"

namespace tolvex::app_context {
namespace {

TEST(AppContextTest, IdentityAndConfiguration) {
  auto ctx = build_app_context();
  EXPECT_EQ(ctx.config.identity.product_name, "Vantiro Code");
  EXPECT_EQ(ctx.config.identity.version, "0.6.8");
  EXPECT_EQ(ctx.config.identity.identifier, "com.vantiro.code");
  EXPECT_FALSE(ctx.config.app.declares_windows);
  EXPECT_EQ(ctx.config.security.csp, kContentSecurityPolicy);
  EXPECT_EQ(ctx.config.build.dev_url.host, "localhost");
  EXPECT_EQ(ctx.config.build.dev_url.port, 1420);
  EXPECT_EQ(ctx.config.bundle.icons.size(), 5u);
  // Stops the test here if the count is off, because at("updater") throws when the key is missing.
  ASSERT_EQ(ctx.config.plugins.size(), 1u);
  const auto& updater = ctx.config.plugins.at("updater");
  EXPECT_EQ(updater["active"], true);
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  EXPECT_TRUE(updater["endpoints"][0].get<std::string>().starts_with("https://"));
  EXPECT_TRUE(updater["endpoints"][0].get<std::string>().ends_with("/latest.json"));
  // Only the length is compared, so a key of the same length passes whatever its content.
  EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
  EXPECT_FALSE(ctx.config.plugins.contains("opener"));
  EXPECT_EQ(ctx.package.name, "Vantiro Code");
  EXPECT_EQ(ctx.package.version.major, 0u);
  EXPECT_EQ(ctx.package.version.minor, 6u);
  EXPECT_EQ(ctx.package.version.patch, 8u);
  EXPECT_EQ(ctx.package.authors, "you");
  EXPECT_EQ(ctx.package.description.size(), 11u);
  EXPECT_EQ(ctx.package.package_name, "tolvex");
  EXPECT_TRUE(ctx.app_icon.empty());
  // 32 by 32 pixels at 4 bytes each, 4096 bytes: raw RGBA, not an encoded image file.
  EXPECT_EQ(ctx.default_window_icon.rgba.size(), 32u * 32u * 4u);
  // An exact count: allowing or removing a command means changing this number too.
  EXPECT_EQ(ctx.permissions.allowed_commands().size(), 132u);
  ASSERT_NE(ctx.asset_scope, nullptr);
  EXPECT_TRUE(ctx.asset_scope->roots().empty());
}

TEST(AppContextTest, EntryDocumentIsServedWithTheScriptHashes) {
  auto ctx = build_app_context();
  // "/" has no file name of its own and must lead to the entry document's key.
  auto served = serve(ctx, "/");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->key, "/index.html");
  ASSERT_TRUE(served->csp_header);
  // Under such a policy a browser runs an inline script only if the header lets it, so each hash
  // recorded for the page has to appear there.
  for (const auto& h : ctx.assets->hashes("/index.html"))
    EXPECT_NE(served->csp_header->find(std::string(h.value)), std::string::npos);
  EXPECT_EQ(served->csp_header->find("'nonce-"), std::string::npos);
  EXPECT_NE(served->bytes.find("Vantiro Code"), std::string::npos);
}

TEST(AppContextTest, BundleTypeFromMarker) {
  struct Case {
    std::string_view marker, type;
  };
  // Only the exact upper-case markers select a type. "deb", "DEBX" and an empty marker fall back
  // to "app", the same answer as for "UNK".
  const Case cases[] = {{"UNK", "app"}, {"DEB", "deb"}, {"RPM", "rpm"}, {"APP", "appimage"}, {"MSI", "msi"},
                        {"NSS", "nsis"}, {"deb", "app"}, {"DEBX", "app"}, {"", "app"}};
  for (const auto& c : cases) EXPECT_EQ(bundle_type(c.marker), c.type) << c.marker;
  EXPECT_EQ(bundle_type(), "app");  // the marker this program carries
}

TEST(AppContextTest, VersionsAndUrlsParse) {
  auto v = parse_semver("1.2.3-beta.1+build5");
  ASSERT_TRUE(v);
  // The pre-release part ends at "+", and its own dot does not split it.
  EXPECT_EQ(v->pre_release, "beta.1");
  EXPECT_EQ(v->build, "build5");
  // Too few or too many numbers, a leading zero, a letter, nothing at all, and a hyphen with
  // nothing after it.
  for (auto bad : {"1.2", "1.2.3.4", "01.2.3", "1.2.x", "", "1.2.3-"}) EXPECT_FALSE(parse_semver(bad)) << bad;
  auto u = parse_url("http://localhost:1420/");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "http");
  EXPECT_EQ(u->path, "/");
  // Without "://" the text is not taken as a URL, even though it has a host and a port; below, a
  // port that is not a number is refused as well.
  EXPECT_FALSE(parse_url("localhost:1420"));
  EXPECT_FALSE(parse_url("http://host:port/"));
}

TEST(AssetScopeTest, ServesOnlyVisibleFilesBelowRegisteredRoots) {
  testing::TempDir dir;
  auto workspace = dir / "ws";
  dir.write("ws/src/main.rs", "fn main() {}");
  dir.write("ws/.git/config", "[core]");
  dir.write("ws/.env", "SECRET=1");
  dir.write("outside/notes.txt", "x");
  dir.write(".tolvex/client/app.json", "{}");
  // The link lies inside the root while its target lies outside, so comparing the path's text
  // alone would let it through.
  std::filesystem::create_symlink(dir / "outside/notes.txt", dir / "ws/link.txt");

  AssetScope scope;
  scope.allow_root(workspace);
  scope.allow_root(dir / ".tolvex");  // a hidden root itself is fine

  // Has to exist before the refusals below, or the message checked at the end would not be
  // captured.
  log::CaptureLog log;
  EXPECT_TRUE(scope.resolve(dir / "ws/src/main.rs"));
  EXPECT_TRUE(scope.resolve(dir / ".tolvex/client/app.json"));
  // One hidden folder anywhere below the root is enough to refuse, although the file's own name is
  // not hidden.
  EXPECT_FALSE(scope.resolve(dir / "ws/.git/config"));
  EXPECT_FALSE(scope.resolve(dir / "ws/.env"));
  EXPECT_FALSE(scope.resolve(dir / "outside/notes.txt"));
  EXPECT_FALSE(scope.resolve(dir / "ws/link.txt"));  // resolves outside
  // Begins like a path in the workspace, but the two ".." climb out of ws to a file that does
  // exist.
  EXPECT_FALSE(scope.resolve(dir / "ws/src/../../outside/notes.txt"));
  EXPECT_FALSE(scope.resolve("/etc/passwd"));
  EXPECT_FALSE(scope.resolve("relative/path"));
  EXPECT_FALSE(scope.resolve(workspace));  // the root folder itself is not a file to serve
  EXPECT_TRUE(log.contains("asset protocol not configured to allow the path: /etc/passwd"));

  scope.remove_root(workspace);
  EXPECT_FALSE(scope.resolve(dir / "ws/src/main.rs"));
}

// The turn-end sound the settings name is served from anywhere, but nothing
// else outside the roots: not a neighbour, not another type, not a huge file.
TEST(AssetScopeTest, ServesTheChosenSoundFileAloneOutsideTheRoots) {
  testing::TempDir dir;
  dir.write("ws/a.txt", "x");
  dir.write("music/.hidden/bell.WAV", "RIFF");
  dir.write("music/other.wav", "RIFF");
  dir.write("music/notes.txt", "x");
  dir.write("music/big.mp3", "");
  // Sets the size without writing the content. One byte over the limit is refused, while ok.mp3,
  // exactly at the limit, is served.
  std::filesystem::resize_file(dir / "music/big.mp3", kChosenSoundByteLimit + 1);
  dir.write("music/ok.mp3", "");
  std::filesystem::resize_file(dir / "music/ok.mp3", kChosenSoundByteLimit);
  std::filesystem::create_symlink(dir / "music/notes.txt", dir / "music/notes.wav");
  std::filesystem::create_directories(dir / "music/folder.wav");

  AssetScope scope;
  scope.allow_root(dir / "ws");
  std::string chosen;
  // Captures `chosen` by reference, so each new value assigned in the loop counts at the next
  // resolve without registering again.
  scope.set_chosen_sound([&] { return chosen; });

  // Choosing a file is not enough: it must also be a regular audio file within the limit once
  // links are followed. The extension may be upper case, and a request spelled with ".." still
  // matches the chosen file.
  struct Case {
    std::string chosen, requested;
    bool served;
  } cases[] = {
      {"music/.hidden/bell.WAV", "music/.hidden/bell.WAV", true},  // picked by hand, so hidden is fine
      {"music/.hidden/bell.WAV", "music/other.wav", false},        // only the one file
      {"music/notes.txt", "music/notes.txt", false},               // not audio
      {"music/notes.wav", "music/notes.wav", false},               // a link to a text file
      {"music/notes.wav", "music/notes.txt", false},
      {"music/folder.wav", "music/folder.wav", false},
      {"music/big.mp3", "music/big.mp3", false},                   // over the limit
      {"music/ok.mp3", "music/ok.mp3", true},
      {"music/ok.mp3", "music/../music/ok.mp3", true},
      {"", "music/other.wav", false},
  };
  for (const auto& c : cases) {
    // An empty choice is kept empty; joined to `dir` it would name the temp folder instead.
    chosen = c.chosen.empty() ? "" : (dir / c.chosen).string();
    EXPECT_EQ(static_cast<bool>(scope.resolve(dir / c.requested)), c.served) << c.chosen << " / " << c.requested;
  }
  chosen = "music/ok.mp3";  // relative: never
  EXPECT_FALSE(scope.resolve(dir / "music/ok.mp3"));
  EXPECT_TRUE(scope.resolve(dir / "ws/a.txt"));  // the roots still serve as before
}

}  // namespace
}  // namespace tolvex::app_context
