/*
 * Decides which calls a window may make, by its label. Capabilities name groups of shell
 * operations or single ones; build_permission_table expands them against the catalogues below into
 * a map from "group.operation" to the windows granted it. The program's map is built once, and
 * admit_builtin looks calls up in it through admit. The program's own commands take another path:
 * admit_command compares them with two short lists and leaves the map alone. Both paths refuse
 * with the same text.
 */
#include "main/permissions.hpp"

#include <algorithm>
#include <array>

namespace dv {
namespace {

using Ops = std::string_view;

constexpr std::array<Ops, 15> kApp = {"bundle_type", "identifier", "name", "version", "shell_version",
                                      "register_listener", "remove_listener", "supports_multiple_windows",
                                      // not in the default set
                                      "hide", "show", "default_window_icon", "list_data_stores", "remove_data_store",
                                      "set_theme", "set_dock_visibility"};
// The default set is simply the first 8 names, bundle_type to supports_multiple_windows, so the
// order of kApp decides what is granted. A name inserted among them would be granted by default
// and push the eighth out of the set.
constexpr std::span<const Ops> kAppDefaults{kApp.data(), 8};

constexpr std::array<Ops, 4> kEvent = {"emit", "emit_to", "listen", "unlisten"};

constexpr std::array<Ops, 5> kImage = {"new", "from_bytes", "from_path", "rgba", "size"};

constexpr std::array<Ops, 18> kMenu = {
    "new",   "append",   "prepend",    "insert",         "remove",          "remove_at",
    "items", "get",      "popup",      "create_default", "set_as_app_menu", "set_as_window_menu",
    "text",  "set_text", "is_enabled", "set_enabled",    "set_accelerator", "set_checked"};

constexpr std::array<Ops, 8> kPath = {"basename", "dirname",   "extname", "is_absolute",
                                      "join",     "normalize", "resolve", "resolve_directory"};

constexpr std::array<Ops, 1> kResources = {"close"};

constexpr std::array<Ops, 11> kTray = {"new",
                                       "get_by_id",
                                       "remove_by_id",
                                       "set_icon",
                                       "set_menu",
                                       "set_tooltip",
                                       "set_title",
                                       "set_visible",
                                       "set_temp_dir_path",
                                       "set_icon_as_template",
                                       "set_show_menu_on_left_click"};

constexpr std::array<Ops, 18> kWebview = {"get_all_webviews", "position", "size", "toggle_devtools",
                                          // not in the default set
                                          "create", "create_window", "close", "show", "hide", "set_position",
                                          "set_size", "set_focus", "set_zoom", "print", "reparent",
                                          "set_background_color", "set_auto_resize", "clear_all_browsing_data"};
// Again a prefix: get_all_webviews, position, size and toggle_devtools. New operations belong
// after these four unless the count changes too.
constexpr std::span<const Ops> kWebviewDefaults{kWebview.data(), 4};

// The size must match the number of names: one name too many does not compile, while one too few
// leaves an empty name at the end.
constexpr std::array<Ops, 78> kWindow = {
    // the default set: queries, and the maximise toggle
    "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
    "outer_position", "inner_size", "outer_size", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
    "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
    "is_visible", "monitor_from_point", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title",
    "toggle_maximize",
    // everything that creates, changes or removes a window
    "create", "close", "destroy", "show", "hide", "center", "maximize", "minimize", "unmaximize", "unminimize",
    "start_dragging", "start_resize_dragging", "request_user_attention", "reconfigure", "set_always_on_bottom",
    "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label", "set_closable",
    "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible",
    "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_icon",
    "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size", "set_minimizable",
    "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen",
    "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
    "set_visible_on_all_workspaces"};
// The 28 names end with toggle_maximize; "create" is the first one outside the default set.
constexpr std::span<const Ops> kWindowDefaults{kWindow.data(), 28};

constexpr std::array<Ops, 6> kClipboard = {"read_text",  "write_text", "clear",
                                           "read_image", "write_html", "write_image"};

// Groups that are never granted keep a default set of their own; no capability names it.
const std::array<ShellGroup, 10> kGroups = {{
    {"app", kApp, kAppDefaults},
    {"event", kEvent, kEvent},
    {"image", kImage, kImage},
    {"menu", kMenu, kMenu},
    {"path", kPath, kPath},
    {"resources", kResources, kResources},
    {"tray", kTray, kTray},
    {"webview", kWebview, kWebviewDefaults},
    {"window", kWindow, kWindowDefaults},
    {"clipboard", kClipboard, {}},  // the clipboard's default set grants nothing
}};

// The result points into the constant table, so it stays valid for the whole run; an unknown name
// gives null.
const ShellGroup* find_group(std::string_view name) {
  for (const auto& g : kGroups)
    if (g.name == name) return &g;
  return nullptr;
}

bool contains(std::span<const Ops> ops, std::string_view op) {
  return std::find(ops.begin(), ops.end(), op) != ops.end();
}

Unexpected<std::string> refusal(std::string_view operation) {
  std::string text = "Command ";
  text += operation;
  text += " not allowed by ACL";
  return unexpected(std::move(text));
}

}  // namespace

std::span<const ShellGroup> shell_groups() { return kGroups; }

// The two clipboard operations are named singly because that group's default set is empty: naming
// the group alone would grant nothing. The views point at string literals, so they cannot dangle.
const std::vector<WindowCapability>& window_capabilities() {
  static const std::vector<WindowCapability> capabilities = {
      {"default",
       {"main", "floating"},
       {{"app", std::nullopt},
        {"event", std::nullopt},
        {"path", std::nullopt},
        {"webview", std::nullopt},
        {"window", std::nullopt},
        {"clipboard", "read_text"},
        {"clipboard", "write_text"}}},
      {"floating-detail", {"floating-detail"}, {{"event", std::nullopt}}},
  };
  return capabilities;
}

// Expands each permission into full names. For "default", {"clipboard", "read_text"} becomes the
// key "clipboard.read_text" with the windows floating and main, while {"event", none} becomes four
// keys, one for each event operation. For "floating-detail" the event keys receive a second grant.
PermissionTable build_permission_table(std::span<const WindowCapability> capabilities) {
  PermissionTable table;
  for (const auto& cap : capabilities) {
    OperationGrant grant;
    grant.windows.assign(cap.windows.begin(), cap.windows.end());
    // admit searches this list with a binary search, which needs it sorted. Sorting and removing
    // duplicates also lets add compare two window lists directly, whatever order the capabilities
    // gave them in.
    std::sort(grant.windows.begin(), grant.windows.end());
    grant.windows.erase(std::unique(grant.windows.begin(), grant.windows.end()), grant.windows.end());

    auto add = [&](std::string_view group, std::string_view op) {
      std::string full{group};
      full += '.';
      full += op;
      // The lookup creates an empty list for a new key. Looking at the last grant is enough,
      // because one capability's grants are added before the next capability starts.
      auto& grants = table.allowed[full];
      // One grant per capability, even when it names an operation twice.
      if (grants.empty() || grants.back().windows != grant.windows) grants.push_back(grant);
    };
    for (const auto& perm : cap.permissions) {
      const ShellGroup* group = find_group(perm.group);
      // An unknown group, like an unknown operation further down, is skipped without an error. A
      // misspelt permission therefore shows only later, as a refused call.
      if (!group) continue;
      if (!perm.operation) {
        for (auto op : group->defaults) add(group->name, op);
      } else if (contains(group->operations, *perm.operation)) {
        add(group->name, *perm.operation);
      }
    }
  }
  return table;
}

// Built on the first call; C++ makes the initialisation of a local static run once even when
// threads race to it. Afterwards the table is only read.
const PermissionTable& permission_table() {
  static const PermissionTable table = build_permission_table(window_capabilities());
  return table;
}

// A denial outweighs a grant, and an operation absent from both maps is refused. For example,
// "window.title" called from "floating-detail" is found in the allowed map, but its one grant
// lists floating and main, so the call is refused.
Expected<void> admit(const PermissionTable& table, std::string_view window, std::string_view operation,
                     bool own_origin) {
  auto matches = [&](const std::map<std::string, std::vector<OperationGrant>, std::less<>>& map) {
    auto it = map.find(operation);
    if (it == map.end()) return false;
    for (const auto& grant : it->second)
      if (std::binary_search(grant.windows.begin(), grant.windows.end(), window)) return true;
    return false;
  };
  if (!own_origin || matches(table.denied) || !matches(table.allowed)) return refusal(operation);
  return {};
}

// Passes true for the origin without checking it, so the caller must already know that the call
// comes from one of our own pages.
Expected<void> admit_builtin(std::string_view window, std::string_view operation) {
  return admit(permission_table(), window, operation, true);
}

// Only the two floating labels are restricted, and they must match exactly. Any other label
// returns early with success, so a new window that needs limits must get its own list and branch
// here.
Expected<void> admit_command(std::string_view window, std::string_view command) {
  // What the capsule and the card pages call; a page of another window calls anything.
  static constexpr std::string_view kCapsule[] = {
      "floating_get_config",     "floating_transparency_supported", "floating_get_environment", "floating_apply_frame",
      "floating_save_placement", "floating_update_detail",          "floating_toggle",          "activate_slot",
      "main_window_show",
  };
  static constexpr std::string_view kCard[] = {"floating_get_detail", "floating_detail_action"};
  std::span<const std::string_view> allowed;
  if (window == "floating")
    allowed = kCapsule;
  else if (window == "floating-detail")
    allowed = kCard;
  else
    return {};
  if (contains(allowed, command)) return {};
  return refusal(command);
}

}  // namespace dv
