#pragma once
// The pages' eight commands for downloads, firmware and updates. Network and disk work runs on the
// runtime's blocking pool; only the drive lookup runs on the UI thread.
#include <string>

#include "commands/command_context.hpp"
#include "core/json.hpp"
#include "core/runtime.hpp"
#include "shell/call.hpp"

namespace dv::client_update {

Task<std::string> fetch_app_manifest(Runtime& runtime);
// Also records the listed image digests that the UF2 writer will accept.
Task<std::string> fetch_firmware_manifest(Runtime& runtime);
Task<std::string> fetch_layer_preset_index(Runtime& runtime);
Task<std::string> fetch_layer_preset(Runtime& runtime, std::string file);
Task<Json> download_firmware_asset(Runtime& runtime, std::string name, std::string sha256);
// When no bootloader drive is mounted, the lookup also starts mounting the drives the desktop left
// unmounted (on the blocking pool), so that a later lookup finds the bootloader.
Json find_uf2_drive(Runtime& runtime);
// Validation and the copy block for a while (fsync of up to 8 MiB), so unlike the other drive
// command this one runs off the UI thread; its reply is the same.
Task<void> write_uf2_to_drive(Runtime& runtime, std::string drive, shell::Bytes data, std::string sha256);
Task<std::string> client_download_installer(CommandContext& ctx, std::string platform, std::string filename,
                                            std::string sha256);

}  // namespace dv::client_update
