#pragma once
// The keyboard's two firmware images: allow-listed names, checked against the digest the page takes
// from the signed firmware manifest.
#include <array>
#include <string>
#include <string_view>

#include "downloads/download_settings.hpp"

namespace dv::firmware {

inline constexpr std::array<std::string_view, 2> kFirmwareAllowList = {
    "merlo_kbd-nrfmicro_13-zmk.uf2",
    "settings_reset-nrfmicro_13-zmk.uf2",
};

bool firmware_allowlisted(std::string_view name);

// Blocking: the download of an allow-listed image, checked against `sha256` once it has arrived.
std::string read_firmware_asset(const downloads::DownloadSettings& settings, std::string_view name,
                                std::string_view sha256);

}  // namespace dv::firmware
