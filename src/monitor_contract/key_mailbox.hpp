#pragma once
// The key mailbox "ble_commands.txt": the Bluetooth status link and the desktop program append
// "K:<n>" / "L:<n>" lines, the monitor takes them all and empties the file. Every side holds an
// exclusive lock on the file itself while it touches it, so a line appended between the monitor's
// read and its emptying is never lost. The file is never replaced by a rename: the lock is on it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dv::monitor {

// Appends one line (LF added when missing) under the lock; creates the file (not its folder).
// Throws std::system_error on failure.
void append_mailbox_line(const std::filesystem::path& mailbox, std::string_view line);

// The line of a key press of slot key n (1 to 4): "K:<n>".
std::string key_line(int key);

// Reads the whole file and empties it, under the lock. A file larger than kMaxMailboxBytes holds no
// writer's lines (they keep it to a few short lines) and is emptied unread. Nullopt when there is no
// file; throws std::system_error when it cannot be read or emptied (the file is then left as it was).
inline constexpr std::int64_t kMaxMailboxBytes = 64 * 1024;
std::optional<std::string> take_mailbox(const std::filesystem::path& mailbox);

}  // namespace dv::monitor
