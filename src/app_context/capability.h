#pragma once
// The grant of the shell's own "plugin:" commands to the application's windows.
//
// The application's own commands are outside this check: only names that begin
// with "plugin:" are looked up here. The table is fixed data, resolved once
// from the window capability and the permission sets it names.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/strings.h"

namespace tolvex::app_context {

using core::wildcard_match;

// A set of permissions or single permission of one manifest.
struct Permission {
  std::string name;                   // "allow-set-focus", "allow-default-urls"
  std::vector<std::string> commands;  // "set_focus"; empty for scope-only permissions
  std::vector<nlohmann::json> scope_allow;
};

struct PermissionManifest {
  std::string key;                           // "core:window", "opener"
  std::vector<std::string> default_set;      // names, "x" or "manifest:x"
  std::map<std::string, Permission> permissions;
};

struct GrantRecord {
  bool local = true;                    // the application's own pages only
  std::vector<std::string> windows;     // label patterns
  std::vector<std::string> webviews;    // label patterns
  std::optional<std::uint64_t> scope;
};

struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// The calling page, as the shell knows it.
struct CallerInfo {
  std::string_view window_label;
  std::string_view webview_label;
  bool local_origin = false;  // app_context::is_app_origin of the page
};

class CommandPermissions {
 public:
  // The application's table: the window capability resolved against the
  // manifests of the shell's command groups and plug-ins.
  static CommandPermissions build();

  // Whether the shell may run `command` ("plugin:group|name") for this caller.
  // Names that do not begin with "plugin:" are not governed here: true.
  bool allows(std::string_view command, const CallerInfo& caller) const;
  // The grant records of a command key that apply to this caller.
  std::vector<const GrantRecord*> matching_grants(std::string_view command, const CallerInfo& caller) const;

  const std::map<std::string, PermissionManifest>& manifests() const { return manifests_; }
  const std::map<std::string, std::vector<GrantRecord>>& allowed_commands() const { return allowed_; }
  const std::map<std::string, std::vector<GrantRecord>>& denied_commands() const { return denied_; }
  // The plug-in's global scope ("opener": the URL patterns it may open).
  const Scope* global_scope(std::string_view manifest_key) const;
  bool has_app_manifest() const { return false; }

  // Whether the opener may open this URL (one of its allowed "url" patterns).
  bool opener_allows_url(std::string_view url) const;

 private:
  std::map<std::string, PermissionManifest> manifests_;
  std::map<std::string, std::vector<GrantRecord>> allowed_;
  std::map<std::string, std::vector<GrantRecord>> denied_;
  std::map<std::string, Scope, std::less<>> global_scopes_;
};

// The window labels the capability grants to, in order.
const std::vector<std::string>& capability_windows();

}  // namespace tolvex::app_context
