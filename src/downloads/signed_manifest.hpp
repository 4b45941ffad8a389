#pragma once
// The two manifests of the download host, each proven by a detached Ed25519 signature over its
// exact bytes before its text reaches a page.
#include <string>
#include <string_view>

#include "core/runtime.hpp"
#include "downloads/download_settings.hpp"

namespace dv::downloads {

inline constexpr std::string_view kAppManifestKey = "Dorvalink/app/latest.json";
inline constexpr std::string_view kFirmwareManifestKey = "Dorvalink/fw/latest.json";

// Throws CommandFailure with the first failed check's text: the key (trimmed, strict base64), the
// signature file (UTF-8, trimmed, strict base64), then the signature itself.
void verify_manifest_signature(std::string_view manifest, std::string_view signature_file, std::string_view key_text);

// The text of well-formed UTF-8 bytes, unchanged; otherwise throws CommandFailure with the
// decoder's text.
std::string strict_utf8_text(std::string bytes);

// Blocking: the manifest, then its ".sig", then the checks; the manifest's text.
std::string fetch_signed_manifest(const DownloadSettings& settings, std::string_view manifest_key);

}  // namespace dv::downloads
