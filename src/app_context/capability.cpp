/*
 * Builds a fixed table from command keys such as "plugin:window|set_focus" to grant records, and
 * answers whether a calling page may run a command or open a URL. The command groups first become
 * manifests of named permissions; build then expands the capability's references through nested
 * default sets until single permissions remain. A permission with commands adds one grant per
 * command, while one that has only a scope adds its patterns to its manifest's global scope. The
 * queries only read these maps, so a table that did not come from build holds no grants and
 * refuses every "plugin:" command.
 */
#include "app_context/capability.h"

#include <algorithm>

namespace tolvex::app_context {
namespace {

// The commands of each command group that its default set allows, and the
// further commands with permissions of their own that the default set leaves
// out (granted one by one, or not at all). Permissions are "allow-" / "deny-"
// followed by the command with hyphens for underscores.
struct GroupData {
  // Views of string literals, which live as long as the program, so the static table below can
  // hold them without copies.
  std::string_view manifest;
  std::vector<std::string_view> default_commands;
  std::vector<std::string_view> other_commands;
};

const std::vector<GroupData>& group_data() {
  static const std::vector<GroupData> groups = {
      {"core:app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "shell_version"},
       {}},
      {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {}},
      {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}},
      {"core:menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"},
       {}},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
       {}},
      {"core:resources", {"close"}, {}},
      {"core:tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
       {}},
      {"core:webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
       {"create_webview_window", "set_webview_zoom"}},
      {"core:window",
       {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
        "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
        "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
        "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
        "scale_factor", "theme", "title"},
       {"close", "create", "minimize", "set_decorations", "set_effects", "set_focus", "set_title", "show",
        "start_dragging", "toggle_maximize", "hide", "maximize", "set_size"}},
      {"dialog", {"ask", "confirm", "message", "open", "save"}, {}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
        "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
        "register_listener", "remove_active", "request_permission", "show"},
       {}},
      {"opener", {"open_url", "reveal_item_in_dir"}, {"open_path"}},
      {"process", {"exit", "restart"}, {}},
      {"updater", {"check", "download", "download_and_install", "install"}, {}},
      {"window-state", {"filename", "restore_state", "save_window_state"}, {}},
  };
  return groups;
}

// Only the command part has its underscores replaced; the prefix is copied as it is. "allow-" with
// "set_focus" gives "allow-set-focus".
std::string permission_name(std::string_view prefix, std::string_view command) {
  std::string name(prefix);
  for (char c : command) name += c == '_' ? '-' : c;
  return name;
}

// The map key and the permission's name use hyphens, but the command list keeps the underscores,
// because callers ask for "set_focus" and not "set-focus".
void add_command_permissions(PermissionManifest& m, std::string_view command) {
  m.permissions["allow-" + permission_name("", command)] = {permission_name("allow-", command),
                                                             {std::string(command)}, {}};
  // Deny permissions name the command too; the capability reaches none of them.
  m.permissions["deny-" + permission_name("", command)] = {permission_name("deny-", command), {}, {}};
}

// Builds one manifest per command group, then adds the opener's URL scope and the "core" manifest
// that ties the built-in groups together. Each group name must be unique, since emplace keeps the
// first entry of a key and drops a later one.
std::map<std::string, PermissionManifest> build_manifests() {
  std::map<std::string, PermissionManifest> manifests;
  PermissionManifest core{"core", {}, {}};
  for (const auto& g : group_data()) {
    PermissionManifest m{std::string(g.manifest), {}, {}};
    for (auto c : g.default_commands) {
      add_command_permissions(m, c);
      // Stored as a bare name, which build later looks up in this same manifest.
      m.default_set.push_back(permission_name("allow-", c));
    }
    // These permissions exist but stay out of the default set, so a command here is granted only
    // if the capability names it, as "core:window:allow-close" does.
    for (auto c : g.other_commands) add_command_permissions(m, c);
    manifests.emplace(m.key, std::move(m));
  }
  // The opener's scope-only permission: the URLs it may open.
  auto& opener = manifests.at("opener");
  // The command list stays empty on purpose: build treats a permission as a global scope only when
  // it has patterns and no commands.
  Permission urls{"allow-default-urls", {}, {}};
  for (const char* pattern : {"mailto:*", "tel:*", "http://*", "https://*"})
    urls.scope_allow.push_back(nlohmann::json{{"url", pattern}});
  opener.permissions["allow-default-urls"] = urls;
  opener.default_set.push_back("allow-default-urls");
  // The built-in groups' default sets, in the order of the core manifest.
  core.default_set = {"core:path:default",      "core:event:default",     "core:window:default",
                      "core:webview:default",   "core:app:default",       "core:image:default",
                      "core:resources:default", "core:menu:default",      "core:tray:default"};
  manifests.emplace("core", std::move(core));
  return manifests;
}

// The application's one window capability.
const std::vector<std::string>& capability_permissions() {
  // Each entry must name an existing manifest and either "default" or one of its permissions,
  // since build looks both up with at(), which throws std::out_of_range on an unknown name.
  // Entries may repeat what a default set grants already: "core:event:allow-emit" is also part of
  // "core:default".
  static const std::vector<std::string> permissions = {
      "core:default",
      "core:window:allow-close",
      "core:window:allow-create",
      "core:window:allow-minimize",
      "core:window:allow-set-decorations",
      "core:window:allow-set-effects",
      "core:window:allow-set-focus",
      "core:window:allow-set-title",
      "core:window:allow-show",
      "core:window:allow-start-dragging",
      "core:window:allow-toggle-maximize",
      "core:window:allow-is-maximized",
      "core:webview:allow-create-webview-window",
      "core:webview:allow-set-webview-zoom",
      "core:event:allow-emit",
      "core:event:allow-emit-to",
      "core:event:allow-listen",
      "dialog:default",
      "notification:default",
      "opener:default",
      "process:default",
      "updater:default",
      "window-state:default",
  };
  return permissions;
}

}  // namespace

const std::vector<std::string>& capability_windows() {
  // "main-*" does not cover "main" itself, which lacks the hyphen, so a window family needs both
  // entries.
  static const std::vector<std::string> windows = {"about",         "browser-agent-dock", "browser-agent-window",
                                                   "file-explorer", "file-explorer-*",    "main",
                                                   "main-*",        "pet",                "spec-hub"};
  return windows;
}

// The manifests must be in place before the first reference is resolved, because the expansion
// reads them from the table being built.
CommandPermissions CommandPermissions::build() {
  CommandPermissions table;
  table.manifests_ = build_manifests();
  // One record is copied to every granted command: local pages only, the listed windows, no
  // webview patterns and no scope.
  GrantRecord grant{true, capability_windows(), {}, std::nullopt};

  // A reference is "manifest:name" (split at the last colon) or, inside a
  // manifest's own set, a bare name. Sets stand for their members, recursively.
  std::function<void(const std::string&, const std::string&)> reach =
      [&](const std::string& manifest_key, const std::string& name) {
        const auto& manifest = table.manifests_.at(manifest_key);
        if (name == "default") {
          for (const auto& member : manifest.default_set) {
            // The last colon matters because manifest keys contain one too: "core:window:default"
            // splits into "core:window" and "default", where the first colon would give "core".
            auto colon = member.rfind(':');
            if (colon == std::string::npos)
              reach(manifest_key, member);
            else
              reach(member.substr(0, colon), member.substr(colon + 1));
          }
          return;
        }
        const Permission& permission = manifest.permissions.at(name);
        // Command keys leave out the "core:" prefix of five characters, so "core:window" with
        // "set_focus" becomes "plugin:window|set_focus", while "dialog" stays as it is.
        std::string group = manifest_key.starts_with("core:") ? manifest_key.substr(5) : manifest_key;
        // A command reached twice gets two equal records. "core:window:allow-is-maximized" is
        // granted by the window default set and again by name; that is harmless, as allows only
        // asks whether one record matches.
        for (const auto& command : permission.commands)
          table.allowed_["plugin:" + group + "|" + command].push_back(grant);
        if (permission.commands.empty() && !permission.scope_allow.empty()) {
          // Keyed by the full manifest key, unlike the commands. Patterns are appended, so several
          // scope-only permissions of one manifest add up.
          auto& scope = table.global_scopes_[manifest_key];
          scope.allow.insert(scope.allow.end(), permission.scope_allow.begin(), permission.scope_allow.end());
        }
      };
  for (const auto& ref : capability_permissions()) {
    auto colon = ref.rfind(':');
    reach(ref.substr(0, colon), ref.substr(colon + 1));
  }
  return table;
}

// The pointers refer to records inside allowed_, so they hold only while this table lives and is
// not assigned to. An unknown command gives an empty list.
std::vector<const GrantRecord*> CommandPermissions::matching_grants(std::string_view command,
                                                                    const CallerInfo& caller) const {
  std::vector<const GrantRecord*> out;
  auto it = allowed_.find(std::string(command));
  if (it == allowed_.end()) return out;
  for (const auto& grant : it->second) {
    // The origin comes before the labels: a remote page shown in the window "main" gets nothing
    // from a local grant.
    if (grant.local && !caller.local_origin) continue;
    bool window = std::any_of(grant.windows.begin(), grant.windows.end(),
                              [&](const std::string& p) { return wildcard_match(p, caller.window_label); });
    // any_of over an empty list is false, so for the records made by build the window label alone
    // decides.
    bool webview = std::any_of(grant.webviews.begin(), grant.webviews.end(),
                               [&](const std::string& p) { return wildcard_match(p, caller.webview_label); });
    // Either label is enough; a grant need not match both.
    if (window || webview) out.push_back(&grant);
  }
  return out;
}

bool CommandPermissions::allows(std::string_view command, const CallerInfo& caller) const {
  if (!command.starts_with("plugin:")) return true;
  // A denied key is refused for every caller, whatever its grants say, so this test has to come
  // before the grants.
  if (denied_.contains(std::string(command))) return false;
  return !matching_grants(command, caller).empty();
}

// Returns null for a manifest without a scope. The pointer refers into the table and shares its
// lifetime.
const Scope* CommandPermissions::global_scope(std::string_view manifest_key) const {
  // The map compares with std::less<>, so the view is looked up without building a string, unlike
  // in allowed_.
  auto it = global_scopes_.find(manifest_key);
  return it == global_scopes_.end() ? nullptr : &it->second;
}

// Refuses by default: without an opener scope, or when no pattern matches, the answer is false.
bool CommandPermissions::opener_allows_url(std::string_view url) const {
  const Scope* scope = global_scope("opener");
  if (!scope) return false;
  // Deny entries are tested first so that they win over a matching allow entry. An entry without a
  // string "url" is skipped in both loops.
  for (const auto& entry : scope->deny)
    if (entry.contains("url") && entry["url"].is_string() && wildcard_match(entry["url"].get<std::string>(), url))
      return false;
  for (const auto& entry : scope->allow)
    if (entry.contains("url") && entry["url"].is_string() && wildcard_match(entry["url"].get<std::string>(), url))
      return true;
  return false;
}

}  // namespace tolvex::app_context
