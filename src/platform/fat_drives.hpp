#pragma once
// Mounted FAT file systems: the kind of drive a USB mass-storage bootloader presents.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dv::platform {

struct MountEntry {
  std::string device;  // the mount's device number, "major:minor"
  std::filesystem::path mount_point;
  std::string fs_type;
};

// The entries of a mount table in the kernel's mountinfo format, with the octal escapes of the
// mount point ("\040" for a space, ...) undone. Malformed lines are skipped.
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// The FAT mounts ("vfat", "msdos") of the mount table, sorted by mount point. An unreadable table
// lists nothing.
std::vector<MountEntry> fat_drives(const std::filesystem::path& mount_table = "/proc/self/mountinfo");

}  // namespace dv::platform
