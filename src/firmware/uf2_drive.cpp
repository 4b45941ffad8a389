/*
 * Finds mounted bootloader drives by their marker files and copies a firmware image onto one. A
 * write first proves the image by its digest, the list of verified manifest digests and its UF2
 * structure, then looks for the drives again and goes ahead only if exactly one is present and it
 * is the chosen one. A mutex covers that second lookup and the copy together.
 */
#include "firmware/uf2_drive.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>

#include "commands/command_failure.hpp"
#include "core/os_error.hpp"
#include "downloads/sha256_text.hpp"
#include "firmware/firmware_assets.hpp"
#include "firmware/uf2_image.hpp"
#include "firmware/verified_firmware.hpp"
#include "platform/fat_drives.hpp"

namespace dv::firmware {
namespace fs = std::filesystem;
namespace {

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  // The link itself is examined, so a dangling link counts as present; a lookup that fails counts
  // as absent.
  return fs::exists(fs::symlink_status(p, ec));
}

bool holds_bootloader(const fs::path& root) {
  return entry_exists(root / "INFO_UF2.TXT") || entry_exists(root / "CURRENT.UF2");
}

[[noreturn]] void refuse(std::string_view text) { throw CommandFailure(std::string(kUf2Refused) + std::string(text)); }

// One write of the whole image: no link followed, every byte written, flushed to the device.
void write_whole_file(const fs::path& file, std::string_view data) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw CommandFailure(os_error_text(errno));
  int error = 0;
  // An interrupted write leaves the error at 0 and is tried again; any other failure ends the
  // loop.
  while (!data.empty() && !error) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno != EINTR)
      error = errno;
    else if (n > 0)
      data.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!error && ::fsync(fd) != 0) error = errno;
  // The first error is the one reported. An interrupted close is not counted, because by then the
  // flush has succeeded.
  if (::close(fd) != 0 && !error && errno != EINTR) error = errno;
  if (error) throw CommandFailure(os_error_text(error));
}

std::mutex write_mutex;

}  // namespace

std::vector<fs::path> find_uf2_drives(const fs::path& mount_table) {
  std::vector<fs::path> drives;
  std::set<std::string> devices;
  for (const auto& mount : platform::fat_drives(mount_table)) {
    const fs::path& root = mount.mount_point;
    if (!holds_bootloader(root)) continue;
    std::error_code ec;
    const fs::path canonical = fs::canonical(root, ec);
    // A mount point reached through a symbolic link is skipped, so the listed paths compare
    // directly with a canonical target.
    if (ec || canonical != root.lexically_normal()) continue;
    // A device mounted in two places counts once; otherwise one keyboard would look like two
    // drives and the write would be refused.
    if (std::find(drives.begin(), drives.end(), canonical) != drives.end() || !devices.insert(mount.device).second)
      continue;
    drives.push_back(canonical);
  }
  return drives;
}

std::optional<fs::path> first_uf2_drive(const fs::path& mount_table) {
  auto drives = find_uf2_drives(mount_table);
  if (drives.empty()) return std::nullopt;
  return drives.front();
}

void mount_uf2_drives(platform::DriveMounter& mounter) { mounter.mount_new_fat_drives(holds_bootloader); }

void write_uf2_firmware(const fs::path& mount_table, std::string_view drive, std::string_view data,
                        std::string_view sha256_text) {
  try {
    // The failure is caught only to put the common refusal prefix before its text.
    downloads::verify_sha256(data, sha256_text);
  } catch (const CommandFailure& e) {
    refuse(e.what());
  }
  // The data's digest is now known to be the one given: the image is hashed once.
  if (!firmware_image_verified(*downloads::parse_sha256_text(sha256_text)))
    refuse("the image is not listed by a verified firmware manifest");
  if (auto checked = check_uf2_image(data); !checked) refuse(checked.error());

  std::error_code ec;
  // Resolving the given path lets another spelling of it, such as one with "..", match the
  // canonical path in the list.
  const fs::path target = fs::canonical(fs::path(drive), ec);
  if (ec) refuse("Invalid UF2 drive path: " + os_error_text(ec));

  // Held from the drive count to the end of the copy, so two writes cannot mix their bytes in one
  // file.
  std::lock_guard lock(write_mutex);
  const auto drives = find_uf2_drives(mount_table);
  if (drives.size() != 1)
    refuse("Expected exactly one UF2 bootloader drive, found " + std::to_string(drives.size()) +
           "; disconnect other UF2 devices");
  if (drives.front() != target) refuse("Selected path is not the detected UF2 bootloader drive");
  // Detection accepts CURRENT.UF2 alone, but writing requires this file as well.
  if (!entry_exists(target / "INFO_UF2.TXT")) refuse("UF2 drive is missing INFO_UF2.TXT");
  write_whole_file(target / "firmware.uf2", data);
}

}  // namespace dv::firmware
