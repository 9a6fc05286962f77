#pragma once
// The context record the webview shell receives at start-up: who the
// application is, how the shell is configured, the front end's files and the
// commands each window may call. Pure data, built once by build_app_context().

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_context/asset_scope.h"
#include "tolvex/version.h"
#include "app_context/asset_table.h"
#include "app_context/capability.h"
#include "app_context/csp.h"

namespace tolvex::app_context {

// The product's identity, from the build.
inline constexpr std::string_view kProductName = tolvex::kProductName;
inline constexpr std::string_view kVersion = tolvex::kVersion;
inline constexpr std::string_view kIdentifier = tolvex::kIdentifier;

struct Url {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path;
  std::string text;  // as given
};
// A small absolute-URL parser ("scheme://host[:port][/path]"); nothing on failure.
std::optional<Url> parse_url(std::string_view text);

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build;
};
std::optional<SemVer> parse_semver(std::string_view text);

struct ShellConfig {
  struct Identity {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::optional<std::string> main_binary_name;
  } identity;
  struct Application {
    bool declares_windows = false;  // every window is created in code
    bool tray_icon = false;
    bool private_macos_api = true;
    bool global_scripting_interface = false;
    bool gtk_application_id = false;
  } app;
  struct Security {
    std::string csp;
    std::optional<std::string> dev_csp;
    bool freeze_prototype = false;
    bool disable_csp_modification = false;
    std::map<std::string, std::string> headers;
    // The asset protocol serves only files below the roots of the AppScope
    // (workspaces, app home and data folders, agent homes), never "**/*".
    bool asset_protocol_enabled = true;
  } security;
  struct Build {
    Url dev_url;
    std::string frontend_dist;
  } build;
  struct Bundle {
    bool active = true;
    std::vector<std::string> icons;
    bool use_local_tools_dir = false;
  } bundle;
  // Plug-in name to configuration; only "updater".
  std::map<std::string, nlohmann::json> plugins;
};

struct PackageIdentity {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// The update endpoint and verification key of this deployment.
inline constexpr std::string_view kUpdateEndpoint = "https://updates.invalid/tolvex/latest.json";
// A minisign public-key file (comment line and key line) in standard Base64.
extern const std::string_view kUpdaterPublicKey;

struct AppContext {
  ShellConfig config;
  PackageIdentity package;
  std::vector<std::uint8_t> app_icon;  // empty
  struct WindowIcon {
    std::uint32_t width = 32, height = 32;
    std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, or empty
  } default_window_icon;
  CommandPermissions permissions;
  const EmbeddedAssetTable* assets = nullptr;
  // Roots the "asset:" protocol serves from; filled as the state loads and as
  // workspaces are added.
  std::shared_ptr<AssetScope> asset_scope;
};

// Builds the record. Throws only when a constant does not parse.
AppContext build_app_context();

// The HTTP answer to an application-scheme request, with the policy header.
std::optional<ServedAsset> serve(const AppContext& context, std::string_view url_path);

// The bundle-type query: the marker text to "deb", "rpm", "appimage", "msi",
// "nsis", or "app" for anything else (a text whose length is not 3 included).
std::string bundle_type(std::string_view marker);
// The same for the marker this program carries ("UNK": "app").
std::string bundle_type();

// The default window icon: 32 x 32 pixels of 8-bit RGBA (4,096 bytes).
std::span<const std::uint8_t> default_window_icon_rgba();

}  // namespace tolvex::app_context
