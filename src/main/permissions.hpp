#pragma once
// Which of the shell's built-in operations each window may call, and which of the program's own
// commands. Built-in operations are named "group.operation" ("event.listen", "window.title"); the
// program's own commands stand outside that table: every window of our own pages may call them,
// except the two floating windows, which may call only what their pages use.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.hpp"

namespace dv {

// One group of the shell's built-in operations and its default set.
struct ShellGroup {
  std::string_view name;
  std::span<const std::string_view> operations;
  std::span<const std::string_view> defaults;  // a subset of operations
};

// The shell's groups: app, event, image, menu, path, resources, tray, webview, window, clipboard.
std::span<const ShellGroup> shell_groups();

// A permission named by a capability: a group's default set, or one operation of a group.
struct Permission {
  std::string_view group;
  std::optional<std::string_view> operation;  // none: the group's default set
};

struct WindowCapability {
  std::string_view identifier;
  std::vector<std::string_view> windows;  // exact labels, no wildcards
  std::vector<Permission> permissions;
};

// "default" (main, floating) and "floating-detail", in this order.
const std::vector<WindowCapability>& window_capabilities();

struct OperationGrant {
  std::vector<std::string> windows;  // sorted, unique
  // Webviews: none (each window holds one webview under its own label). Origin: our own pages
  // only. Scope: none.
};

struct PermissionTable {
  std::map<std::string, std::vector<OperationGrant>, std::less<>> allowed;  // by "group.operation"
  std::map<std::string, std::vector<OperationGrant>, std::less<>> denied;   // empty
  bool own_commands_controlled = false;
};

// Resolves capabilities against the groups' catalogues.
PermissionTable build_permission_table(std::span<const WindowCapability> capabilities);

// The program's table, built once from window_capabilities().
const PermissionTable& permission_table();

// Admission of a built-in operation called from one of our own pages in the window with this label:
// the refusal text "Command <operation> not allowed by ACL" when it is not admitted.
Expected<void> admit_builtin(std::string_view window, std::string_view operation);

// Admission of one of the program's commands for the window with this label: "Command <name> not
// allowed by ACL" when it is not admitted.
Expected<void> admit_command(std::string_view window, std::string_view command);

// The same against a given table, for a caller of any origin (a foreign origin is never admitted).
Expected<void> admit(const PermissionTable& table, std::string_view window, std::string_view operation,
                     bool own_origin);

}  // namespace dv
