// The web service's checks and files, without a server: the token check, the
// query, the origin rule, the throttle, the access addresses and the
// front end's paths and types.
#include <gtest/gtest.h>

#include "bin/tolvex_daemon/server/web/access.h"
#include "bin/tolvex_daemon/server/web/bridge_script.h"
#include "bin/tolvex_daemon/server/web/pages.h"
#include "bin/tolvex_daemon/server/web/runtime.h"
#include "bin/tolvex_daemon/server/web/static_files.h"
#include "support/temp_dir.h"

namespace tolvex::daemon::web {
namespace {

// Calls the web service's functions directly, mostly through tables of inputs and expected
// answers. The access tests first pin the single rules for tokens, queries, origins and host
// names, then run check_access, which applies them in a fixed order together with a LoginThrottle.
// The throttle is the one piece with memory, so its tests depend on the order of calls, and those
// about time use a ManualClock instead of waiting. The asset tests build a front end in a
// temporary folder and serve paths from it, and the last test reads the login page in both
// languages.
constexpr std::string_view kToken = "0123456789abcdef-token";

// The two sources are held to different standards: the query value must match exactly, so a
// trailing space fails, while the header has a case-insensitive scheme and may have extra spaces
// around its token.
TEST(WebAccess, TokenCheck) {
  struct Case {
    std::optional<std::string> query;
    std::optional<std::string> header;
    bool allowed;
  };
  // A std::string copy lets the rows build variants with +, which a string_view does not offer
  // here. For example, t.substr(1) is the token without its first character.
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
    // is_authorized takes a view for the header, so it is set only when the row has one; an absent
    // header stays nullopt and is not turned into an empty string.
    std::optional<std::string_view> header;
    if (c.header) header = *c.header;
    EXPECT_EQ(is_authorized(kToken, c.query, header), c.allowed)
        << c.query.value_or("<none>") << " | " << c.header.value_or("<none>");
  }
}

// There are two layers of result: the outer one fails on a malformed query, the inner one is
// nullopt when no token parameter is present. An empty token= is neither, and gives an empty
// string. A repeated parameter fails even when both values agree, and a percent sign needs two hex
// digits after it.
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
  // A request without an Origin passes, as non-browser clients send none. The text null is what
  // browsers send for an opaque origin and matches no host, and an empty Host matches no origin.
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

// A page can point its own domain name at this machine, so a connection that arrives here proves
// nothing about the name the browser used. The Host value therefore has to be a loopback name or
// address, or the address the service is reached at.
TEST(WebAccess, NamesTheServiceAnswersTo) {
  struct Case {
    std::string_view host, listen_ip, local_ip;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1:3080", "127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.1", "127.0.0.1", true},
      {"127.8.9.10:3080", "127.0.0.1", "127.0.0.1", true},
      {"localhost:3080", "127.0.0.1", "127.0.0.1", true},
      {"LocalHost:9000", "127.0.0.1", "127.0.0.1", true},  // a tunnel's own port
      {"app.localhost:3080", "127.0.0.1", "127.0.0.1", true},
      {"[::1]:3080", "::1", "::1", true},
      {"192.168.7.9:3080", "192.168.7.9", "192.168.7.9", true},
      {"192.168.7.9:3080", "0.0.0.0", "192.168.7.9", true},  // the address the connection came to
      // Names that resolve here but are not this service's own.
      {"evil.example:3080", "127.0.0.1", "127.0.0.1", false},
      {"evil.example", "0.0.0.0", "127.0.0.1", false},
      {"localhost.evil.example:3080", "127.0.0.1", "127.0.0.1", false},
      {"evillocalhost:3080", "127.0.0.1", "127.0.0.1", false},
      {".localhost:3080", "127.0.0.1", "127.0.0.1", false},
      {"10.0.0.5:3080", "0.0.0.0", "192.168.7.9", false},
      {"0.0.0.0:3080", "0.0.0.0", "127.0.0.1", false},
      {"[::ffff:127.0.0.1]:3080", "127.0.0.1", "127.0.0.1", false},
      // Malformed values.
      {"", "127.0.0.1", "127.0.0.1", false},
      {"127.0.0.1:", "127.0.0.1", "127.0.0.1", false},
      {"127.0.0.1:80x", "127.0.0.1", "127.0.0.1", false},
      {"[::1", "::1", "::1", false},
      {"::1", "::1", "::1", false},  // a bare IPv6 address is not a Host value
      {"127.1", "127.0.0.1", "127.0.0.1", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host_allowed(c.host, c.listen_ip, c.local_ip), c.allowed)
        << c.host << " (listening on " << c.listen_ip << ", came to " << c.local_ip << ")";
}

// Every check of a protected route in its order, on one table: the name,
// the browser's marks, then the token and the throttle.
TEST(WebAccess, RequestsOfOtherPagesAreRefusedBeforeTheToken) {
  const std::string right(kToken);
  const std::string bearer = "Bearer " + right;
  const std::string self = "127.0.0.1:3080";
  using O = std::optional<std::string>;
  // In the optional columns an empty brace pair means that the header was not sent, which differs
  // from sending it empty.
  struct Case {
    std::string_view label;
    O host, origin, referer, fetch_site;
    std::string query;
    O authorization;
    Access expected;
  };
  // Several rows carry two faults to fix the order of the checks. The image from another loopback
  // port also has a wrong token, yet the answer is Foreign and not Unauthorized. The rebound name
  // has the right token and an Origin that agrees with its Host, yet it is Misdirected.
  const Case cases[] = {
      {"the page's own call", self, "http://" + self, std::nullopt, "same-origin", "", bearer, Access::Granted},
      {"a client that marks nothing", self, {}, {}, {}, "token=" + right, {}, Access::Granted},
      {"an address typed by the user", self, {}, {}, "none", "token=" + right, {}, Access::Granted},
      {"its own referer", self, {}, "http://" + self + "/app?x=1", "same-origin", "", bearer, Access::Granted},
      {"no Host", {}, {}, {}, {}, "token=" + right, {}, Access::MissingHost},
      {"a rebound name with the token", "evil.example:3080", "http://evil.example:3080", {}, "same-origin",
       "", bearer, Access::Misdirected},
      {"an image of another site", self, {}, "https://evil.example/", "cross-site", "token=" + right, {},
       Access::Foreign},
      {"an image of another loopback port", self, {}, "http://127.0.0.1:8000/", "same-site", "token=wrong", {},
       Access::Foreign},
      {"another port without a referer", self, {}, {}, "same-site", "token=wrong", {}, Access::Foreign},
      {"another site's fetch", self, "http://127.0.0.1:8000", {}, {}, "", "Bearer wrong", Access::Foreign},
      {"a sandboxed frame", self, "null", {}, {}, "token=" + right, {}, Access::Foreign},
      {"another page's referer alone", self, {}, "http://localhost:3080/app", {}, "token=" + right, {},
       Access::Foreign},
      {"a broken query", self, {}, {}, {}, "token=%zz", {}, Access::BadQuery},
      {"a wrong token", self, {}, {}, {}, "token=wrong", {}, Access::Unauthorized},
      {"no token", self, {}, {}, "same-origin", "", {}, Access::Unauthorized},
  };
  for (const auto& c : cases) {
    // A fresh throttle for each row keeps the failures of earlier rows from turning a later
    // Unauthorized into Throttled.
    LoginThrottle throttle;
    // Turns an optional string into an optional view of it; the views point into the row, which
    // outlives the request.
    auto view = [](const O& text) { return text ? std::optional<std::string_view>(*text) : std::nullopt; };
    AccessRequest request{.host = view(c.host),
                          .marks = {.origin = view(c.origin), .referer = view(c.referer), .fetch_site = view(c.fetch_site)},
                          .query = c.query,
                          .authorization = view(c.authorization),
                          .peer = "127.0.0.1",
                          .local_ip = "127.0.0.1"};
    EXPECT_EQ(check_access(request, kToken, "127.0.0.1", throttle), c.expected) << c.label;
  }
}

// Every local client is 127.0.0.1: another page's failures must neither
// lock the user out nor even count when the browser marks them.
TEST(WebAccess, NoFailureOfOthersKeepsTheRightTokenOut) {
  // One throttle serves the whole test, so each step below builds on the failures counted so far
  // and the steps can't be reordered.
  LoginThrottle throttle;
  const std::string self = "127.0.0.1:3080";
  auto request = [&](std::string query, std::optional<std::string_view> fetch_site) {
    return AccessRequest{.host = self, .marks = {.fetch_site = fetch_site}, .query = query, .peer = "127.0.0.1",
                         .local_ip = "127.0.0.1"};
  };
  // A call without a second argument stands for a client that sends no fetch mark, and a wrong
  // token from it does count.
  auto check = [&](std::string query, std::optional<std::string_view> fetch_site = std::nullopt) {
    return check_access(request(std::move(query), fetch_site), kToken, "127.0.0.1", throttle);
  };
  // Foreign is decided before the token is looked at, so these twelve guesses must leave the count
  // at zero.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(check("token=guess" + std::to_string(i), "cross-site"), Access::Foreign);
  EXPECT_EQ(check("token=wrong"), Access::Unauthorized) << "marked failures were never counted";
  // Unmarked guesses (an old browser's image, a local program) do count...
  for (std::size_t i = 1; i < LoginThrottle::kMaxFailures; ++i) EXPECT_EQ(check("token=wrong"), Access::Unauthorized);
  // One failure above plus kMaxFailures - 1 in the loop reach the limit. The attempt that reaches
  // it is still answered Unauthorized; the next one is the first to be Throttled, and so is a
  // request with no token at all.
  EXPECT_EQ(check("token=wrong"), Access::Throttled);
  EXPECT_EQ(check(""), Access::Throttled);
  // ...yet the right token still passes, from the same address.
  EXPECT_EQ(check("token=" + std::string(kToken)), Access::Granted);
  EXPECT_EQ(check("token=" + std::string(kToken), "same-origin"), Access::Granted);
  // The two successes did not clear the count: a wrong token is still held back.
  EXPECT_EQ(check("token=wrong"), Access::Throttled);
}

// The clock moves only by advance, so the failures of the first loop all fall on the same instant
// and the minute can be tested to the second.
TEST(WebAccess, ThrottleRefusesTillAMinuteAfterTheLastFailure) {
  core::ManualClock clock;
  LoginThrottle throttle(clock);
  // blocked is asked before each failure is noted, so it must be false with 0 up to kMaxFailures -
  // 1 failures and turn true at kMaxFailures.
  for (std::size_t i = 0; i < LoginThrottle::kMaxFailures; ++i) {
    EXPECT_FALSE(throttle.blocked("10.0.0.1")) << i;
    throttle.note_failure("10.0.0.1");
  }
  EXPECT_TRUE(throttle.blocked("10.0.0.1"));
  EXPECT_FALSE(throttle.blocked("10.0.0.2")) << "other addresses are not held back";
  clock.advance(std::chrono::seconds(59));
  EXPECT_TRUE(throttle.blocked("10.0.0.1"));
  // 59 and 1 make exactly 60 seconds, so the refusal ends at the full minute and not after it.
  clock.advance(std::chrono::seconds(1));
  EXPECT_FALSE(throttle.blocked("10.0.0.1"));

  // Failures spread wider than the window never add up to a refusal.
  for (int i = 0; i < 30; ++i) {
    // With steps of 7 seconds, each check finds at most eight earlier failures less than a minute
    // old, aged 7 to 56 seconds, though 30 are noted in all.
    EXPECT_FALSE(throttle.blocked("10.0.0.3")) << i;
    throttle.note_failure("10.0.0.3");
    clock.advance(std::chrono::seconds(7));
  }
}

// The throttle remembers a bounded number of addresses: one more than that
// forgets the one whose last failure is oldest, even while it is refused.
TEST(WebAccess, ThrottleForgetsTheOldestAddressPastItsCapacity) {
  // This clock is never advanced, so every failure has the same time and the age of an address
  // rests on the order of the calls alone.
  core::ManualClock clock;
  LoginThrottle throttle(clock);
  auto fail_many = [&](const std::string& address) {
    for (std::size_t i = 0; i < LoginThrottle::kMaxFailures; ++i) throttle.note_failure(address);
  };
  // Spreads the index over the last two parts of the address to keep the addresses distinct: 300
  // gives 10.1.1.44.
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

// A token of nothing but blanks counts as no token. The ideographic space U+3000 is a blank too,
// so trimming ASCII spaces alone would not be enough.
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
  // The noext row states its length because a view made from the bare literal would stop at the
  // NUL and hold two bytes instead of three.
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

// An explicit br entry outweighs the star, so "*, br;q=0" refuses brotli although the star alone
// would accept it. A weight of zero means refusal however many decimals it has.
TEST(WebAssetsFiles, BrotliAcceptedAndHashedNames) {
  const std::pair<std::string_view, bool> encodings[] = {
      {"gzip, deflate, br", true}, {"br", true},        {"BR;q=0.5", true},      {"*", true},
      {"", false},                 {"gzip", false},     {"br;q=0", false},       {"br; q=0.000", false},
      {"*, br;q=0", false},        {"*;q=0", false},    {"brotli", false},       {"gzip;q=1, br ; q=0.1", true},
  };
  for (const auto& [value, takes] : encodings) EXPECT_EQ(accepts_brotli(value), takes) << value;
  // A hashed name lies under assets/ and has a non-empty stem, a dash, eight characters and the
  // extension. The eight may include dashes and underscores, as in DPeQvrP-, so cutting at the
  // last dash would lose the hash. Dg767_w has seven and fails, and a dot among the eight fails as
  // well.
  const std::pair<std::string_view, bool> names[] = {
      {"assets/App-Dg767_wm.js", true},   {"/assets/FolderDialog-DPeQvrP-.js", true},
      {"assets/icon-BLiHNASa.png", true}, {"assets/App.js", false},
      {"app-icon.png", false},            {"build-manifest.json", false},
      {"other/App-Dg767_wm.js", false},   {"assets/App-Dg767_w.js", false},
      {"assets/-Dg767_wm.js", false},     {"assets/App-Dg767.wm.js", false},
  };
  for (const auto& [name, hashed] : names) EXPECT_EQ(is_hashed_asset_path(name), hashed) << name;
}

// The folder is laid out so that a refusal can be told from a missing file: x.js, outside.txt and
// index.html all exist, and a 400 or 404 for a path that leads to them comes from the path rules.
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
  // The first argument is the target and the second the link. The link up leads to the parent of
  // dist, so /up/outside.txt names a real file, and only resolving the links shows that it lies
  // outside.
  std::filesystem::create_symlink(dir / "outside.txt", dir / "dist/leak.txt");
  std::filesystem::create_symlink(dir.path(), dir / "dist/up");
  std::filesystem::create_symlink(dir / "dist/assets/a.js", dir / "dist/inner.js");
  // An index.html is not enough: this one has neither the root element nor the module script that
  // the front end's page has.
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
  // A parent step is refused even if the path would end inside the folder, and percent escapes are
  // decoded before that check, so %2e%2e is caught too. The font lies at the top of dist but is
  // also found under /assets/fonts/. With no file behind them, /missing.js is a 404 while
  // /settings/profile gets the app's page, whose own script handles such routes.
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
    // The start of the body is enough to identify the answer, so a failure prints at most 200
    // characters of it.
    EXPECT_NE(response.body.find(c.body_has), std::string::npos) << c.path << ": " << response.body.substr(0, 200);
  }
  auto index = serve_web_app_index(assets);
  auto script_at = index.body.find("<script>(function () {");
  ASSERT_NE(script_at, std::string::npos);
  // The opening tag has 8 characters and the closing tag 9, so </head> must begin exactly at the
  // end of the bridge's script element, with nothing between them.
  EXPECT_EQ(index.body.find("</head>"), script_at + 8 + web_bridge_script().size() + 9)
      << "the bridge goes right before </head>";
  EXPECT_EQ(index.body.find(std::string(kToken)), std::string::npos);

  // The index is replaced while the same assets value stays in use, so the next call must read the
  // file again. The root element and the module script are kept, and only the head is gone.
  dir.write("dist/index.html", R"(<div id="root"></div><script type="module"></script>)");
  auto headless = serve_web_app_index(assets);
  EXPECT_TRUE(headless.body.ends_with("<script>" + web_bridge_script() + "</script>")) << "appended without </head>";
  // The condition is negated twice: the variable's name must appear in the body.
  EXPECT_FALSE(serve_web_static(WebAssets{}, "/app").body.find("RAVIK_WEB_ASSETS_DIR") == std::string::npos)
      << "no front end: the page that says so";
}

// Among the entries for Chinese and English the one with the higher weight wins, other languages
// are skipped, and English is the fallback. In "fr-FR, zh-TW;q=0.7, en;q=0.5" French is passed
// over and 0.7 beats 0.5. An entry with weight zero or an unreadable weight is out, and zhx is not
// taken for zh.
TEST(WebPages, LoginLanguageFromTheBrowser) {
  const std::pair<std::string_view, PageLanguage> cases[] = {
      {"", PageLanguage::En},
      {"zh-CN,zh;q=0.9,en;q=0.8", PageLanguage::Zh},
      {"en-US,en;q=0.9,zh-CN;q=0.8", PageLanguage::En},
      {"fr-FR, zh-TW;q=0.7, en;q=0.5", PageLanguage::Zh},
      {"de, fr;q=0.8", PageLanguage::En},
      {"zh;q=0, en;q=0.1", PageLanguage::En},
      {"en;q=0.2, ZH-hans;q=0.4", PageLanguage::Zh},
      {"zhx, en-GB", PageLanguage::En},
      {"zh;q=oops, en;q=0.3", PageLanguage::En},
  };
  for (const auto& [value, language] : cases) EXPECT_EQ(page_language(value), language) << value;
  // The page's own texts in that language, the error sentences of both in its
  // script (the language the front end stored in the browser wins there).
  auto zh = login_page(PageLanguage::Zh).body;
  auto en = login_page(PageLanguage::En).body;
  EXPECT_NE(zh.find("<html lang=\"zh-CN\">"), std::string::npos);
  EXPECT_NE(zh.find(">连接</button>"), std::string::npos);
  EXPECT_NE(en.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(en.find(">Connect</button>"), std::string::npos);
  // find gives the first occurrence, so if that one lies after the script tag there is none before
  // it.
  EXPECT_GT(en.find("输入访问"), en.find("<script>")) << "the English page shows no Chinese before its script";
  // Both pages must hold the error sentences of both languages, since the script may switch
  // language after the page has been served.
  for (const auto& body : {zh, en}) {
    EXPECT_NE(body.find("The token is not valid"), std::string::npos);
    EXPECT_NE(body.find("Token 无效"), std::string::npos);
    EXPECT_NE(body.find("tolvex.client.app"), std::string::npos);
    // The product's name, as the workbench page and the window say it.
    EXPECT_NE(body.find("<title>Vantiro Code Web Service Login</title>"), std::string::npos);
    EXPECT_NE(body.find("<h1>Vantiro Code</h1>"), std::string::npos);
  }
}

}  // namespace
}  // namespace tolvex::daemon::web
