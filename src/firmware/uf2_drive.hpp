#pragma once
// The keyboard's UF2 bootloader drive, and writing a firmware image to it. Nothing is written
// unless the image's digest, its origin, its block structure and the drive have all passed.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/drive_mounter.hpp"

namespace dv::firmware {

// Every refusal made before a byte was written starts with this, so the page can tell a refused
// image or drive from an I/O error of an attempted write.
inline constexpr std::string_view kUf2Refused = "UF2 write refused: ";

// Canonical roots of the FAT mounts holding "INFO_UF2.TXT" (or else "CURRENT.UF2"), in path order,
// each device and path once. A mount point that is not its own canonical path is left out.
std::vector<std::filesystem::path> find_uf2_drives(const std::filesystem::path& mount_table);
std::optional<std::filesystem::path> first_uf2_drive(const std::filesystem::path& mount_table);
// Mounts for the user the removable FAT drives nobody has mounted, each once per insertion and
// read-only, and mounts again for writing those holding the marker files (others are unmounted
// again): a desktop without automount leaves the bootloader drive unmounted. Blocks while the disk
// service answers.
void mount_uf2_drives(platform::DriveMounter& mounter);

// Writes `data` as "firmware.uf2" on `drive`, which must be the one bootloader drive present.
// Throws CommandFailure: refusals carry kUf2Refused; a failed write carries the system's text.
// Writes are serialised process-wide.
void write_uf2_firmware(const std::filesystem::path& mount_table, std::string_view drive, std::string_view data,
                        std::string_view sha256);

}  // namespace dv::firmware
