/*
 * Turns the program's built-in constants into the record the webview shell starts with, and
 * answers page requests from that record. build_app_context() passes the development URL and the
 * version through two strict parsers and throws when either is rejected, so a bad constant never
 * reaches the shell. The record owns neither the asset table nor the icon pixels, it only refers
 * to them, and it holds its asset scope through a shared pointer, so copies see the same roots.
 * The bundle type stands apart: it is read from a marker stored in the program itself.
 */
#include "app_context/app_context.h"

#include <stdexcept>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "app_context/origin.h"

namespace tolvex::app_context {

// A deployment replaces this with its own key (a public key: nothing secret).
const std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNDBBQUMyQ0YzMTZFNDY0QgpSV1JMUm00eHo4S3FRREU0cUFaMHNH"
    "OTNDanVRMDh2c0NhWml6MVB2WnR4cTBvL3RscVBOWk8vTQo=";

std::optional<Url> parse_url(std::string_view text) {
  auto sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  Url url;
  url.text = std::string(text);
  url.scheme = std::string(text.substr(0, sep));
  for (char c : url.scheme)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  std::string_view rest = text.substr(sep + 3);
  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  auto colon = authority.rfind(':');
  // A "]" after the last colon means that the colon belongs to an IPv6 literal: "[::1]" has no
  // port, while "[::1]:8080" has port 8080, and the host keeps its brackets.
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    std::uint16_t port = 0;
    auto digits = authority.substr(colon + 1);
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // The digits must be used up entirely and fit 16 bits, so "80x", "65536" and a bare trailing
    // colon each reject the whole URL.
    if (ec != std::errc() || ptr != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    url.port = port;
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return std::nullopt;
  url.host = std::string(authority);
  return url;
}

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  // The build part goes first because it may hold dashes of its own: "1.2.3+a-b" has build "a-b"
  // and no pre-release.
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (v.build.empty()) return std::nullopt;
    text = text.substr(0, plus);
  }
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre_release = std::string(text.substr(dash + 1));
    if (v.pre_release.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = text.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    auto number = text.substr(0, dot);
    // A lone "0" passes but "01" does not, as semantic versioning forbids leading zeros.
    if (number.empty() || (number.size() > 1 && number[0] == '0')) return std::nullopt;
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), *parts[i]);
    if (ec != std::errc() || ptr != number.data() + number.size()) return std::nullopt;
    text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  }
  return v;
}

namespace {
[[noreturn]] void context_failed(const char* what) {
  throw std::runtime_error(std::string("the generated application context could not be created: ") + what);
}
}  // namespace

AppContext build_app_context() {
  AppContext ctx;
  auto& cfg = ctx.config;
  cfg.identity = {std::string(kProductName), std::string(kVersion), std::string(kIdentifier), std::nullopt};
  cfg.security.csp = std::string(kContentSecurityPolicy);
  auto dev_url = parse_url(kDevServerUrl);
  if (!dev_url) context_failed("the development server URL does not parse");
  cfg.build.dev_url = *dev_url;
  cfg.build.frontend_dist = "../dist";
  cfg.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};
  nlohmann::json updater = nlohmann::json::object();
  updater["active"] = true;
  updater["endpoints"] = nlohmann::json::array({std::string(kUpdateEndpoint)});
  updater["pubkey"] = std::string(kUpdaterPublicKey);
  cfg.plugins.emplace("updater", std::move(updater));

  ctx.assets = &EmbeddedAssetTable::embedded();

  auto version = parse_semver(kVersion);
  if (!version) context_failed("the version does not parse");
  ctx.package = {std::string(kProductName), *version, "you", "Desktop app", "tolvex"};
  // A view of the static pixels, so copying the record is cheap. Width and height keep their
  // defaults of 32, which must match kSize in the drawing code.
  ctx.default_window_icon.rgba = default_window_icon_rgba();
  ctx.permissions = CommandPermissions::build();
  ctx.asset_scope = std::make_shared<AssetScope>();
  return ctx;
}

std::optional<ServedAsset> serve(const AppContext& context, std::string_view url_path) {
  // A default-constructed context has no table; only build_app_context() sets it.
  if (!context.assets) return std::nullopt;
  return serve_asset(*context.assets, url_path, context.config.security.csp);
}

// The bundle-type marker: a reference (address, then length) to a three-letter
// text, kept in a data section of its own so packaging can find and patch it.
struct BundleTypeMarker {
  const char* text;
  std::size_t length;
};
// Named outside this file too (external linkage), so a patch can be checked.
extern "C" {
// A const object at namespace scope has internal linkage unless it was declared extern before, and
// the braces of extern "C" do not change that. Without this line the symbol would not be visible
// to other files.
extern const BundleTypeMarker TOLVEX_BUNDLE_TYPE_MARKER;
__attribute__((used, section(".tolvex_bundle_type"))) const BundleTypeMarker TOLVEX_BUNDLE_TYPE_MARKER = {"UNK", 3};
}

std::string bundle_type() {
  const volatile BundleTypeMarker* marker = &TOLVEX_BUNDLE_TYPE_MARKER;  // read as stored, never folded
  // The view spans exactly the stored length, so a patch must keep text and length in step.
  return bundle_type(std::string_view(marker->text, marker->length));
}

std::span<const std::uint8_t> default_window_icon_rgba() {
  // A rounded square in the product's colour, drawn once.
  static const std::vector<std::uint8_t> pixels = [] {
    constexpr int kSize = 32;
    std::vector<std::uint8_t> out(kSize * kSize * 4, 0);
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        // Distance to the inner area of columns 6 to 25, zero inside it; rows work the same way.
        // Pixel (0,0) gives 6 and 6, and 72 > 36 leaves it out; (2,2) gives 4 and 4, and 32 is in.
        int dx = std::max({0, 6 - x, x - (kSize - 7)});
        int dy = std::max({0, 6 - y, y - (kSize - 7)});
        bool inside = dx * dx + dy * dy <= 36;
        auto* p = &out[(y * kSize + x) * 4];
        // Skipped pixels keep the zero fill, so the corners are fully transparent.
        if (!inside) continue;
        bool mark = (x >= 9 && x <= 22 && y >= 9 && y <= 12) || (x >= 14 && x <= 17 && y >= 9 && y <= 23);
        // Red rises from 58 in the top row to 120 in the bottom one, well within a byte, which
        // makes a vertical gradient.
        p[0] = mark ? 0xff : static_cast<std::uint8_t>(0x3a + y * 2);
        p[1] = mark ? 0xff : 0x5b;
        p[2] = mark ? 0xff : 0xd9;
        p[3] = 0xff;
      }
    }
    return out;
  }();
  return pixels;
}

std::string bundle_type(std::string_view marker) {
  if (marker == "DEB") return "deb";
  if (marker == "RPM") return "rpm";
  if (marker == "APP") return "appimage";
  if (marker == "MSI") return "msi";
  if (marker == "NSS") return "nsis";
  return "app";
}

}  // namespace tolvex::app_context
