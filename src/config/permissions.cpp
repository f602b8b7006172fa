#include "config/permissions.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <set>

namespace cadenzo::config {
namespace {

struct ModuleData {
  const char* key;
  std::vector<const char*> commands;
  // Commands whose "allow-" permission the default set lists, in the set's order.
  std::vector<const char*> default_set;
};

// Both of these modules grant every command by default, in this order.
const std::vector<const char*> kMenuCommands = {"new",
                                                "append",
                                                "prepend",
                                                "insert",
                                                "remove",
                                                "remove_at",
                                                "items",
                                                "get",
                                                "popup",
                                                "create_default",
                                                "set_as_app_menu",
                                                "set_as_window_menu",
                                                "text",
                                                "set_text",
                                                "is_enabled",
                                                "set_enabled",
                                                "set_accelerator",
                                                "set_as_windows_menu_for_nsapp",
                                                "set_as_help_menu_for_nsapp",
                                                "is_checked",
                                                "set_checked",
                                                "set_icon"};

const std::vector<const char*> kTrayCommands = {"new",
                                                "get_by_id",
                                                "remove_by_id",
                                                "set_icon",
                                                "set_menu",
                                                "set_tooltip",
                                                "set_title",
                                                "set_visible",
                                                "set_temp_dir_path",
                                                "set_icon_as_template",
                                                "set_icon_with_as_template",
                                                "set_show_menu_on_left_click"};

const std::vector<ModuleData>& module_data() {
  static const std::vector<ModuleData> data = {
      {"core:app",
       {"app_hide", "app_show", "bundle_type", "default_window_icon",
        "fetch_data_store_identifiers", "identifier", "name", "register_listener",
        "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
        "supports_multiple_windows", "orrin_version", "version"},
       {"version", "name", "orrin_version", "identifier", "bundle_type", "register_listener",
        "remove_listener", "supports_multiple_windows"}},
      {"core:event",
       {"emit", "emit_to", "listen", "unlisten"},
       {"listen", "unlisten", "emit", "emit_to"}},
      {"core:image",
       {"from_bytes", "from_path", "new", "rgba", "size"},
       {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"core:menu", kMenuCommands, kMenuCommands},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"},
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
        "is_absolute"}},
      {"core:resources", {"close"}, {"close"}},
      {"core:tray", kTrayCommands, kTrayCommands},
      {"core:webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
        "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
        "set_webview_background_color", "set_webview_focus", "set_webview_position",
        "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
        "webview_show", "webview_size"},
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"core:window",
       {"activity_name",
        "available_monitors",
        "center",
        "close",
        "create",
        "current_monitor",
        "cursor_position",
        "destroy",
        "get_all_windows",
        "hide",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "maximize",
        "minimize",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "request_user_attention",
        "scale_factor",
        "scene_identifier",
        "set_always_on_bottom",
        "set_always_on_top",
        "set_background_color",
        "set_badge_count",
        "set_badge_label",
        "set_closable",
        "set_content_protected",
        "set_cursor_grab",
        "set_cursor_icon",
        "set_cursor_position",
        "set_cursor_visible",
        "set_decorations",
        "set_effects",
        "set_enabled",
        "set_focus",
        "set_focusable",
        "set_fullscreen",
        "set_icon",
        "set_ignore_cursor_events",
        "set_max_size",
        "set_maximizable",
        "set_min_size",
        "set_minimizable",
        "set_overlay_icon",
        "set_position",
        "set_progress_bar",
        "set_resizable",
        "set_shadow",
        "set_simple_fullscreen",
        "set_size",
        "set_size_constraints",
        "set_skip_taskbar",
        "set_theme",
        "set_title",
        "set_title_bar_style",
        "set_visible_on_all_workspaces",
        "show",
        "start_dragging",
        "start_resize_dragging",
        "theme",
        "title",
        "toggle_maximize",
        "unmaximize",
        "unminimize"},
       {"get_all_windows",    "scale_factor",
        "inner_position",     "outer_position",
        "inner_size",         "outer_size",
        "is_fullscreen",      "is_minimized",
        "is_maximized",       "is_focused",
        "is_decorated",       "is_resizable",
        "is_maximizable",     "is_minimizable",
        "is_closable",        "is_visible",
        "is_enabled",         "title",
        "current_monitor",    "primary_monitor",
        "monitor_from_point", "available_monitors",
        "cursor_position",    "theme",
        "is_always_on_top",   "activity_name",
        "scene_identifier",   "internal_toggle_maximize"}},
      {"log", {"log"}, {"log"}},
  };
  return data;
}

// The `core` manifest's default set: the default sets of the core modules, in this order.
constexpr const char* kCoreDefaultSet[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default"};

// What the application was built to grant: `core:default` to window "main", local pages only.
constexpr const char* kGrantedSet = "core:default";
constexpr const char* kGrantedWindowPattern = "main";

std::string permission_name(const char* prefix, std::string_view command) {
  std::string name = prefix;
  for (char c : command)
    name += (c == '_') ? '-' : c;
  return name;
}

// "core:app" -> "app"; "log" stays "log".
std::string_view module_name(std::string_view key) {
  constexpr std::string_view core = "core:";
  if (key.substr(0, core.size()) == core)
    key.remove_prefix(core.size());
  return key;
}

bool context_matches(const ExecutionContext& context, const Origin& origin) {
  if (context.kind != origin.kind)
    return false;
  if (origin.kind == Origin::Kind::Local)
    return true;
  return ::fnmatch(context.url_pattern.c_str(), origin.url.c_str(), 0) == 0;
}

bool any_pattern_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return label_matches(p, label); });
}

// Expands a set identifier ("core:default", "core:app:default") into the full command names it
// allows, in order, without repeats.
void collect_allowed(const std::map<std::string, Manifest>& manifests, const std::string& set_id,
                     std::vector<std::string>& out, std::set<std::string>& seen) {
  constexpr std::string_view suffix = ":default";
  std::string key = set_id.substr(0, set_id.size() - suffix.size());
  const Manifest& manifest = manifests.at(key);
  for (const auto& member : manifest.default_set.permissions) {
    if (auto it = manifest.permissions.find(member); it != manifest.permissions.end()) {
      for (const auto& command : it->second.commands_allowed) {
        std::string full = "plugin:" + std::string(module_name(key)) + "|" + command;
        if (seen.insert(full).second)
          out.push_back(std::move(full));
      }
    } else {
      collect_allowed(manifests, member, out, seen);
    }
  }
}

}  // namespace

bool label_matches(std::string_view pattern, std::string_view label) {
  // Most patterns are plain labels ("main"): compare them directly and skip fnmatch's copies.
  if (pattern.find_first_of("*?[\\") == std::string_view::npos)
    return pattern == label;
  return ::fnmatch(std::string(pattern).c_str(), std::string(label).c_str(), 0) == 0;
}

std::map<std::string, Manifest> compiled_in_manifests() {
  std::map<std::string, Manifest> manifests;
  manifests["core"] = Manifest{"core", {}, {"default", {}}};
  for (const char* member : kCoreDefaultSet)
    manifests["core"].default_set.permissions.emplace_back(member);

  for (const auto& module : module_data()) {
    Manifest manifest{module.key, {}, {"default", {}}};
    for (const char* command : module.commands) {
      auto allow = permission_name("allow-", command);
      auto deny = permission_name("deny-", command);
      manifest.permissions[allow] = Permission{allow, {command}, {}};
      manifest.permissions[deny] = Permission{deny, {}, {command}};
    }
    for (const char* command : module.default_set)
      manifest.default_set.permissions.push_back(permission_name("allow-", command));
    manifests[module.key] = std::move(manifest);
  }
  return manifests;
}

PermissionSet PermissionSet::compiled_in() {
  PermissionSet set;
  std::vector<std::string> granted;
  std::set<std::string> seen;
  collect_allowed(compiled_in_manifests(), kGrantedSet, granted, seen);
  for (auto& command : granted) {
    set.grant(command,
              GrantEntry{{kGrantedWindowPattern}, {}, {Origin::Kind::Local, {}}, std::nullopt});
  }
  return set;
}

bool PermissionSet::entry_matches(const GrantEntry& entry, std::string_view window_label,
                                  std::string_view webview_label, const Origin& origin) {
  return context_matches(entry.context, origin) &&
         (any_pattern_matches(entry.webview_patterns, webview_label) ||
          any_pattern_matches(entry.window_patterns, window_label));
}

bool PermissionSet::denied(std::string_view command, const Origin& origin) const {
  auto denied = m_denied.find(command);
  if (denied == m_denied.end())
    return false;
  return std::any_of(denied->second.begin(), denied->second.end(), [&](const GrantEntry& entry) {
    return context_matches(entry.context, origin);
  });
}

std::vector<const GrantEntry*> PermissionSet::resolve_access(std::string_view command,
                                                             std::string_view window_label,
                                                             std::string_view webview_label,
                                                             const Origin& origin) const {
  if (denied(command, origin))
    return {};
  auto allowed = m_allowed.find(command);
  if (allowed == m_allowed.end())
    return {};
  std::vector<const GrantEntry*> matching;
  for (const auto& entry : allowed->second)
    if (entry_matches(entry, window_label, webview_label, origin))
      matching.push_back(&entry);
  return matching;
}

bool PermissionSet::allows(std::string_view command, std::string_view window_label,
                           std::string_view webview_label, const Origin& origin) const {
  if (denied(command, origin))
    return false;
  auto allowed = m_allowed.find(command);
  if (allowed == m_allowed.end())
    return false;
  return std::any_of(allowed->second.begin(), allowed->second.end(), [&](const GrantEntry& e) {
    return entry_matches(e, window_label, webview_label, origin);
  });
}

}  // namespace cadenzo::config
