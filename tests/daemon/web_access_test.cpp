// The web service's checks and files, without a server: the token check, the
// query, the origin rule, the throttle, the access addresses and the
// front end's paths and types.
#include <gtest/gtest.h>

#include "bin/tolvex_daemon/server/web/access.h"
#include "bin/tolvex_daemon/server/web/bridge_script.h"
#include "bin/tolvex_daemon/server/web/runtime.h"
#include "bin/tolvex_daemon/server/web/static_files.h"
#include "support/temp_dir.h"

namespace tolvex::daemon::web {
namespace {

constexpr std::string_view kToken = "0123456789abcdef-token";

TEST(WebAccess, TokenCheck) {
  struct Case {
    std::optional<std::string> query;
    std::optional<std::string> header;
    bool allowed;
  };
  const std::string t(kToken);
  const Case cases[] = {
      {t, std::nullopt, true},
      {t, "Bearer wrong", true},  // the query is tried first
      {t + " ", std::nullopt, false},
      {std::nullopt, "Bearer " + t, true},
      {std::nullopt, "bearer    " + t + "  ", true},
      {std::nullopt, "BEARER " + t, true},
      {std::nullopt, "bEaReR\t" + t, false},  // the scheme ends at a space
      {std::nullopt, "Basic " + t, false},
      {std::nullopt, "Bearer", false},
      {std::nullopt, "Bearer ", false},
      {std::nullopt, "Bearer " + t + "x", false},
      {std::nullopt, "Bearer " + t.substr(1), false},
      {std::nullopt, "Bearer " + t + "\xc3\xa9", false},
      {std::nullopt, "Bearer\x7f" + t, false},
      {"", std::nullopt, false},
      {std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> header;
    if (c.header) header = *c.header;
    EXPECT_EQ(is_authorized(kToken, c.query, header), c.allowed)
        << c.query.value_or("<none>") << " | " << c.header.value_or("<none>");
  }
}

TEST(WebAccess, QueryToken) {
  EXPECT_EQ(token_from_query("").value(), std::nullopt);
  EXPECT_EQ(token_from_query("a=1&b").value(), std::nullopt);
  EXPECT_EQ(token_from_query("a=1&token=x%20y+z").value(), "x y z");
  EXPECT_EQ(token_from_query("token=").value(), "");
  EXPECT_FALSE(token_from_query("token=a&token=a"));
  EXPECT_FALSE(token_from_query("token=%zz"));
  EXPECT_FALSE(token_from_query("token=%4"));
}

TEST(WebAccess, OriginMustBeThePagesOwn) {
  struct Case {
    std::optional<std::string_view> origin;
    std::string_view host;
    bool allowed;
  };
  const Case cases[] = {
      {std::nullopt, "127.0.0.1:3080", true},
      {"http://127.0.0.1:3080", "127.0.0.1:3080", true},
      {"https://127.0.0.1:3080", "127.0.0.1:3080", true},
      {"http://127.0.0.1:3081", "127.0.0.1:3080", false},
      {"http://localhost:3080", "127.0.0.1:3080", false},
      {"http://127.0.0.1:3080.evil", "127.0.0.1:3080", false},
      {"null", "127.0.0.1:3080", false},
      {"http://127.0.0.1:3080", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(origin_allowed(c.origin, c.host), c.allowed) << c.origin.value_or("<none>") << " on " << c.host;
}

TEST(WebAccess, ThrottleRefusesTillAMinuteAfterTheLastFailure) {
  core::ManualClock clock;
  LoginThrottle throttle(clock);
  for (std::size_t i = 0; i < LoginThrottle::kMaxFailures; ++i) {
    EXPECT_FALSE(throttle.blocked("10.0.0.1")) << i;
    throttle.note_failure("10.0.0.1");
  }
  EXPECT_TRUE(throttle.blocked("10.0.0.1"));
  EXPECT_FALSE(throttle.blocked("10.0.0.2")) << "other addresses are not held back";
  clock.advance(std::chrono::seconds(59));
  EXPECT_TRUE(throttle.blocked("10.0.0.1"));
  clock.advance(std::chrono::seconds(1));
  EXPECT_FALSE(throttle.blocked("10.0.0.1"));

  // Failures spread wider than the window never add up to a refusal.
  for (int i = 0; i < 30; ++i) {
    EXPECT_FALSE(throttle.blocked("10.0.0.3")) << i;
    throttle.note_failure("10.0.0.3");
    clock.advance(std::chrono::seconds(7));
  }
}

// The throttle remembers a bounded number of addresses: one more than that
// forgets the one whose last failure is oldest, even while it is refused.
TEST(WebAccess, ThrottleForgetsTheOldestAddressPastItsCapacity) {
  core::ManualClock clock;
  LoginThrottle throttle(clock);
  auto fail_many = [&](const std::string& address) {
    for (std::size_t i = 0; i < LoginThrottle::kMaxFailures; ++i) throttle.note_failure(address);
  };
  auto other = [](std::size_t i) { return "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256); };
  fail_many("10.0.0.1");
  fail_many("10.0.0.2");
  // 1,024 addresses in all: both refused ones are still remembered.
  for (std::size_t i = 0; i + 2 < LoginThrottle::kMaxAddresses; ++i) throttle.note_failure(other(i));
  EXPECT_TRUE(throttle.blocked("10.0.0.1"));
  EXPECT_TRUE(throttle.blocked("10.0.0.2"));
  // A failure from a remembered address adds none; a new one drops the oldest.
  throttle.note_failure(other(0));
  EXPECT_TRUE(throttle.blocked("10.0.0.1"));
  throttle.note_failure("10.9.9.9");
  EXPECT_FALSE(throttle.blocked("10.0.0.1")) << "the 1,025th address pushed out the first";
  EXPECT_TRUE(throttle.blocked("10.0.0.2"));
  fail_many("10.0.0.1");
  EXPECT_TRUE(throttle.blocked("10.0.0.1")) << "a forgotten address is counted afresh";
}

TEST(WebAccess, AccessAddresses) {
  EXPECT_EQ(build_access_addresses(3080, "127.0.0.1"),
            (std::vector<std::string>{"http://127.0.0.1:3080", "http://localhost:3080"}));
  EXPECT_EQ(build_access_addresses(4000, "192.168.7.9"),
            (std::vector<std::string>{"http://127.0.0.1:4000", "http://192.168.7.9:4000", "http://localhost:4000"}));
  // All interfaces: a probe that finds no route adds nothing.
  EXPECT_EQ(build_access_addresses(3080, "0.0.0.0", "not-an-address"),
            (std::vector<std::string>{"http://127.0.0.1:3080", "http://localhost:3080"}));
  EXPECT_EQ(build_access_addresses(3080, "0.0.0.0", "127.0.0.2"),
            (std::vector<std::string>{"http://127.0.0.1:3080", "http://localhost:3080"}))
      << "a loopback source is no LAN address";
}

TEST(WebAccess, Tokens) {
  EXPECT_EQ(normalize_token(std::nullopt), std::nullopt);
  EXPECT_EQ(normalize_token(" \t\u3000"), std::nullopt);
  EXPECT_EQ(normalize_token("  abc "), "abc");
}

TEST(WebAssetsFiles, ContentTypes) {
  struct Case {
    std::string_view path;
    std::string_view bytes;
    std::string_view type;
  };
  const Case cases[] = {
      {"app.js", "", "application/javascript; charset=utf-8"},
      {"x/LOGO.PNG", "", "image/png"},
      {"page.htm", "<html><script>alert(1)</script>", "text/plain; charset=utf-8"},
      {"blob.bin", "\x89PNG\r\n\x1a\n....", "image/png"},
      {"noext", std::string_view("\xff\xfe\x00", 3), "application/octet-stream"},
      {"font.woff2", "", "font/woff2"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path, c.bytes), c.type) << c.path;
}

TEST(WebAssetsFiles, BrotliAcceptedAndHashedNames) {
  const std::pair<std::string_view, bool> encodings[] = {
      {"gzip, deflate, br", true}, {"br", true},        {"BR;q=0.5", true},      {"*", true},
      {"", false},                 {"gzip", false},     {"br;q=0", false},       {"br; q=0.000", false},
      {"*, br;q=0", false},        {"*;q=0", false},    {"brotli", false},       {"gzip;q=1, br ; q=0.1", true},
  };
  for (const auto& [value, takes] : encodings) EXPECT_EQ(accepts_brotli(value), takes) << value;
  const std::pair<std::string_view, bool> names[] = {
      {"assets/App-Dg767_wm.js", true},   {"/assets/FolderDialog-DPeQvrP-.js", true},
      {"assets/icon-BLiHNASa.png", true}, {"assets/App.js", false},
      {"app-icon.png", false},            {"build-manifest.json", false},
      {"other/App-Dg767_wm.js", false},   {"assets/App-Dg767_w.js", false},
      {"assets/-Dg767_wm.js", false},     {"assets/App-Dg767.wm.js", false},
  };
  for (const auto& [name, hashed] : names) EXPECT_EQ(is_hashed_asset_path(name), hashed) << name;
}

TEST(WebAssetsFiles, FolderPathsAndIndex) {
  tolvex::testing::TempDir dir("web-assets");
  dir.write("dist/index.html", R"(<html><head><title>x</title></head><body><div id="root"></div>)"
                               R"(<script type="module" src="/assets/a.js"></script></body></html>)");
  dir.write("dist/assets/a.js", "console.log(1)");
  dir.write("dist/font.woff2", "wOF2....");
  dir.write("dist/IMG.PNG", "\x89PNG\r\n\x1a\n");
  dir.write("broken/index.html", "<html><head></head><body>no root</body></html>");
  dir.write("outside.txt", "outside the assets");
  dir.write("dist/assets/x.js", "served only as itself");
  std::filesystem::create_symlink(dir / "outside.txt", dir / "dist/leak.txt");
  std::filesystem::create_symlink(dir.path(), dir / "dist/up");
  std::filesystem::create_symlink(dir / "dist/assets/a.js", dir / "dist/inner.js");
  EXPECT_FALSE(is_valid_web_assets_root(dir / "broken"));
  EXPECT_FALSE(is_valid_web_assets_root(dir.path())) << "no index.html of its own";
  auto assets = resolve_web_assets(dir.path().string(), nullptr);
  ASSERT_EQ(assets.folder, dir / "dist") << "the variable's dist/ when the folder itself is no front end";
  EXPECT_FALSE(resolve_web_assets((dir / "broken").string(), nullptr).present());
  EXPECT_FALSE(resolve_web_assets(std::string(), nullptr).present()) << "an empty variable names nothing";

  struct Case {
    std::string_view path;
    unsigned status;
    std::string_view type;
    std::string_view body_has;
  };
  const Case cases[] = {
      {"/assets/a.js", 200, "application/javascript; charset=utf-8", "console.log(1)"},
      {"/./assets/a.js", 200, "application/javascript; charset=utf-8", "console.log(1)"},
      {"/assets/fonts/font.woff2", 200, "font/woff2", "wOF2"},
      {"/IMG.PNG", 200, "image/png", "PNG"},
      {"/assets/../index.html", 400, "text/plain; charset=utf-8", "invalid path"},
      // A NUL would cut the name at the system call: x.js served as a PNG.
      {"/assets/x.js%00.png", 400, "text/plain; charset=utf-8", "invalid path"},
      // Links that leave the folder are no assets; one that stays inside is.
      {"/leak.txt", 404, "text/plain; charset=utf-8", "not found"},
      {"/up/outside.txt", 404, "text/plain; charset=utf-8", "not found"},
      {"/inner.js", 200, "application/javascript; charset=utf-8", "console.log(1)"},
      {"/a/%2e%2e/b", 400, "text/plain; charset=utf-8", "invalid path"},
      {"/missing.js", 404, "text/plain; charset=utf-8", "not found"},
      {"/settings/profile", 200, "text/html; charset=utf-8", "__RAVIK_WEB_SERVICE__"},
      {"//login", 200, "text/html; charset=utf-8", "Access Token"},
      {"/app/anything/below", 200, "text/html; charset=utf-8", "__RAVIK_WEB_SERVICE__"},
      {"", 200, "text/html; charset=utf-8", "Redirecting..."},
  };
  for (const auto& c : cases) {
    auto response = serve_web_static(assets, c.path);
    EXPECT_EQ(response.status, c.status) << c.path;
    EXPECT_EQ(response.content_type, c.type) << c.path;
    EXPECT_NE(response.body.find(c.body_has), std::string::npos) << c.path << ": " << response.body.substr(0, 200);
  }
  auto index = serve_web_app_index(assets);
  auto script_at = index.body.find("<script>(function () {");
  ASSERT_NE(script_at, std::string::npos);
  EXPECT_EQ(index.body.find("</head>"), script_at + 8 + web_bridge_script().size() + 9)
      << "the bridge goes right before </head>";
  EXPECT_EQ(index.body.find(std::string(kToken)), std::string::npos);

  dir.write("dist/index.html", R"(<div id="root"></div><script type="module"></script>)");
  auto headless = serve_web_app_index(assets);
  EXPECT_TRUE(headless.body.ends_with("<script>" + web_bridge_script() + "</script>")) << "appended without </head>";
  EXPECT_FALSE(serve_web_static(WebAssets{}, "/app").body.find("RAVIK_WEB_ASSETS_DIR") == std::string::npos)
      << "no front end: the page that says so";
}

}  // namespace
}  // namespace tolvex::daemon::web
