#pragma once
// Layer presets (unsigned text) and the keyboard's two firmware images (allow-listed names, checked
// against the digest the page takes from the signed firmware manifest).
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/sha256.hpp"
#include "downloads/download_settings.hpp"

namespace dv::client_update {

inline constexpr std::array<std::string_view, 2> kFirmwareAllowList = {
    "merlo_kbd-nrfmicro_13-zmk.uf2",
    "settings_reset-nrfmicro_13-zmk.uf2",
};

bool firmware_allowlisted(std::string_view name);

// The digest written as 64 hexadecimal digits of either case, white space around it allowed.
std::optional<Sha256Digest> parse_sha256_text(std::string_view text);

// Throws CommandFailure "A valid SHA-256 is required" for a malformed digest text, then
// "SHA-256 mismatch" when the data's digest differs.
void verify_sha256(std::string_view data, std::string_view expected);

// Blocking: the work of the three commands.
std::string read_layer_preset_index(const DownloadSettings& settings);
std::string read_layer_preset(const DownloadSettings& settings, std::string_view file);
std::string read_firmware_asset(const DownloadSettings& settings, std::string_view name, std::string_view sha256);

}  // namespace dv::client_update
