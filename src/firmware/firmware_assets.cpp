/*
 * Serves a firmware image only if its name is on the fixed list and its bytes match the caller's
 * digest; a failed check throws, so no unchecked image is returned.
 */
#include "firmware/firmware_assets.hpp"

#include <algorithm>

#include "commands/command_failure.hpp"
#include "downloads/download_host.hpp"
#include "downloads/object_key.hpp"
#include "downloads/sha256_text.hpp"

namespace dv::firmware {
namespace {

constexpr std::uint64_t kFirmwareLimit = 8 * downloads::kMiB;

}  // namespace

bool firmware_allowlisted(std::string_view name) {
  return std::find(kFirmwareAllowList.begin(), kFirmwareAllowList.end(), name) != kFirmwareAllowList.end();
}

std::string read_firmware_asset(const downloads::DownloadSettings& settings, std::string_view name,
                                std::string_view sha256) {
  downloads::validate_object_key(name, 128);
  // The match is exact and case-sensitive, and it comes before the request, so an unlisted name
  // causes no download.
  if (!firmware_allowlisted(name)) throw CommandFailure(std::string("Firmware asset is not allowlisted"));
  std::string image = downloads::fetch_object(settings, "Dorvalink/fw/" + std::string(name), kFirmwareLimit);
  downloads::verify_sha256(image, sha256);  // the digest's form is looked at only now, after the download
  return image;
}

}  // namespace dv::firmware
