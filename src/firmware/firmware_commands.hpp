#pragma once
// The pages' commands for the keyboard's firmware: its signed manifest, its images and the bootloader
// drive. Network and disk work runs on the runtime's blocking pool; only the drive lookup runs on the
// UI thread.
#include <string>

#include "core/json.hpp"
#include "core/runtime.hpp"
#include "shell/call.hpp"

namespace dv::firmware {

// Also records the listed image digests that the UF2 writer will accept.
Task<std::string> fetch_firmware_manifest(Runtime& runtime);
Task<Json> download_firmware_asset(Runtime& runtime, std::string name, std::string sha256);
// When no bootloader drive is mounted, the lookup also starts mounting the drives the desktop left
// unmounted (on the blocking pool), so that a later lookup finds the bootloader.
Json find_uf2_drive(Runtime& runtime);
// Validation and the copy block for a while (fsync of up to 8 MiB), so unlike the other drive
// command this one runs off the UI thread; its reply is the same.
Task<void> write_uf2_to_drive(Runtime& runtime, std::string drive, shell::Bytes data, std::string sha256);

}  // namespace dv::firmware
