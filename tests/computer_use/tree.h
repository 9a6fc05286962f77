#pragma once
// A computer-use installation in temp folders: the Codex home (config.toml
// and the plug-in cache) under a TempHome, an Applications folder under a
// root of its own, and the session a test drives it with.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "computer_use/activation_probe.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace tolvex::testing {

struct ComputerUseTree {
  TempHome home;
  TempDir root{"cu-root"};
  // An executable of no known role: continuity without a stored host is
  // "no_successful_host".
  std::filesystem::path executable = "/opt/tolvex/tolvex";

  std::filesystem::path codex_home() const { return home.home() / ".codex"; }
  std::filesystem::path cache_root() const {
    return codex_home() / "plugins" / "cache" / "openai-bundled" / "computer-use";
  }
  std::filesystem::path data_dir() const { return home.data(); }
  std::filesystem::path continuity_path() const {
    return data_dir() / "computer_use_authorization_continuity.json";
  }

  void write_config(std::string_view toml) const { write_file(codex_home() / "config.toml", toml); }
  void enable_plugin() const { write_config("[plugins.\"computer-use@openai-bundled\"]\nenabled = true\n"); }

  // <cache>/<version>/.codex-plugin/plugin.json, and .mcp.json when given.
  std::filesystem::path add_version(std::string_view version,
                                    std::optional<std::string> descriptor = std::nullopt) const {
    auto folder = cache_root() / version;
    write_file(folder / ".codex-plugin" / "plugin.json", "{}");
    if (descriptor) write_file(folder / ".mcp.json", *descriptor);
    return folder;
  }
  // A version whose descriptor names an existing helper in the cache with "mcp".
  std::filesystem::path add_cached_helper(std::string_view version = "1.0.0") const {
    auto folder = add_version(version, descriptor_text("bin/helper", {"mcp"}, "."));
    write_file(folder / "bin" / "helper", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(folder / "bin" / "helper", std::filesystem::perms::owner_all);
    return folder;
  }
  std::filesystem::path app() const { return root.path() / "Applications" / "Codex.app"; }
  std::filesystem::path bundled() const {
    return app() / "Contents" / "Resources" / "plugins" / "openai-bundled";
  }

  static std::string descriptor_text(std::string_view command, std::vector<std::string> args,
                                     std::optional<std::string> cwd = std::nullopt) {
    nlohmann::json server{{"command", command}, {"args", args}};
    if (cwd) server["cwd"] = *cwd;
    return json_text(nlohmann::json{{"mcpServers", {{"computer-use", server}}}});
  }

  computer_use::HostPlatform platform(std::string os = "macos") const {
    return computer_use::HostPlatform{.os = std::move(os), .root = root.path(), .executable = executable};
  }
  computer_use::ComputerUseSession session(std::string os = "macos") const {
    computer_use::ComputerUseSession s;
    s.platform = platform(std::move(os));
    s.backend_mode = [] { return types::BackendMode::Local; };
    s.continuity_path = continuity_path();
    return s;
  }
};

}  // namespace tolvex::testing
