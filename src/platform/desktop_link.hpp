#pragma once
// Desktop links: a file on the user's desktop that starts a program with fixed arguments. Here a
// freedesktop.org desktop entry ("<name>.desktop", type Application).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.hpp"

namespace dv::platform {

struct LinkCommand {
  std::filesystem::path target;
  std::vector<std::string> arguments;
  bool operator==(const LinkCommand&) const = default;
};

struct DesktopLink {
  LinkCommand command;
  std::filesystem::path working_folder;
  std::string icon;  // an icon file or an icon name; empty for none
  std::string name;  // shown under the icon
  std::string description;
};

// The file of the desktop link called `name` in `folder`.
std::filesystem::path desktop_link_path(const std::filesystem::path& folder, std::string_view name);

enum class LinkPresence {
  absent,   // nothing at the path
  link,     // a link whose command could be read
  foreign,  // something else: a folder, a symbolic link, or a file that is no readable link
};

struct ExistingLink {
  LinkPresence presence = LinkPresence::absent;
  LinkCommand command;  // only for LinkPresence::link
};

// Looks at the path without following a symbolic link.
ExistingLink read_desktop_link(const std::filesystem::path& file);

// Writes the link through a temporary file renamed over `file`: an earlier link is replaced whole,
// and a symbolic link at `file` is replaced, never written through. Throws std::invalid_argument for
// text no link can carry (not UTF-8, control characters) and std::system_error for the write.
void write_desktop_link(const std::filesystem::path& file, const DesktopLink& link);

// Writes `link` at `file` only when nothing is there or a link whose command is one of `ours`
// (a link this program made earlier). The reason, in English, when it refuses or the write fails.
Expected<void> write_own_desktop_link(const std::filesystem::path& file, const DesktopLink& link,
                                      const std::vector<LinkCommand>& ours);

// Deletes the link at `file` only when its command is `ours`; anything else there stays. The
// system's error text when the deletion fails.
Expected<void> delete_own_desktop_link(const std::filesystem::path& file, const LinkCommand& ours);

// One Exec argument written by the Desktop Entry rules (quoted, with `"`, `` ` ``, `$` and `\` escaped
// inside the quotes, then backslashes escaped again for the string value, and `%` doubled; throws
// std::invalid_argument for text no entry can carry), and the Exec value read back into its program
// and arguments (none when the value is malformed).
std::string desktop_exec_argument(std::string_view text);
std::optional<std::vector<std::string>> parse_desktop_exec(std::string_view value);

}  // namespace dv::platform
