/*
 * Lists the mounted FAT file systems from a mount table in the kernel's mountinfo format. The text
 * is read whole, cut into lines and fields, and lines that do not fit the format are skipped. What
 * remains is filtered by file system type and sorted by mount point.
 */
#include "platform/fat_drives.hpp"

#include <algorithm>
#include <system_error>

#include "core/bounded_read.hpp"

namespace dv::platform {
namespace {

// "\ooo" octal escapes, as the kernel writes space, tab, newline and backslash in mount paths.
std::string unescape(std::string_view field) {
  // Checks the bounds too, so an escape cut off by the end of the field is copied as plain text.
  const auto octal = [&](std::size_t k) { return k < field.size() && field[k] >= '0' && field[k] <= '7'; };
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      // For "\040" this is 0 * 64 + 4 * 8 + 0 = 32, a space.
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

// The fields are views into `line` and live no longer than its text; runs of blanks give no empty
// fields.
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
  // "36 35 98:0 /root /mount/point options [optional fields...] - fstype source super-options"
  std::vector<MountEntry> entries;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const auto fields = split_fields(line);
    const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
    // The number of optional fields varies, so the type is found from the "-", which comes at
    // index 6 at the earliest: "36 35 98:0 / /mnt rw - vfat" has it there. The last test makes
    // sure that dash[1] exists.
    if (fields.size() < 6 || dash == fields.end() || dash - fields.begin() < 6 || fields.end() - dash < 2) continue;
    entries.push_back(MountEntry{std::string(fields[2]), unescape(fields[4]), std::string(dash[1])});
  }
  return entries;
}

std::vector<MountEntry> fat_drives(const std::filesystem::path& mount_table) {
  // The kernel's table, or a test's: a few hundred bytes a mount.
  const auto text = read_bounded_file(mount_table, 16u << 20, Links::follow);
  // An unreadable table looks the same to the caller as one without FAT drives.
  if (!text) return {};
  auto entries = parse_mountinfo(*text);
  std::erase_if(entries, [](const MountEntry& e) { return e.fs_type != "vfat" && e.fs_type != "msdos"; });
  // Stable, so that mounts stacked on one mount point keep the table's order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const MountEntry& a, const MountEntry& b) { return a.mount_point < b.mount_point; });
  return entries;
}

}  // namespace dv::platform
