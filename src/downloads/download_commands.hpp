#pragma once
// The pages' commands for the signed app manifest, the layer presets and the client installer. Network
// and disk work runs on the runtime's blocking pool.
#include <string>

#include "commands/command_context.hpp"
#include "core/json.hpp"
#include "core/runtime.hpp"
#include "shell/call.hpp"

namespace dv::downloads {

Task<std::string> fetch_app_manifest(Runtime& runtime);
Task<std::string> fetch_layer_preset_index(Runtime& runtime);
Task<std::string> fetch_layer_preset(Runtime& runtime, std::string file);
Task<std::string> client_download_installer(CommandContext& ctx, std::string platform, std::string filename,
                                            std::string sha256);

}  // namespace dv::downloads
