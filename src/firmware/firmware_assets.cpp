#include "firmware/firmware_assets.hpp"

#include <algorithm>

#include "commands/command_failure.hpp"
#include "core/utf8.hpp"
#include "downloads/download_host.hpp"
#include "downloads/object_key.hpp"
#include "downloads/signed_manifest.hpp"

namespace dv::client_update {
namespace {

constexpr std::uint64_t kPresetLimit = 2 * kMiB;
constexpr std::uint64_t kFirmwareLimit = 8 * kMiB;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool firmware_allowlisted(std::string_view name) {
  return std::find(kFirmwareAllowList.begin(), kFirmwareAllowList.end(), name) != kFirmwareAllowList.end();
}

std::optional<Sha256Digest> parse_sha256_text(std::string_view text) {
  text = trim_unicode_space(text);
  if (text.size() != 64) return std::nullopt;
  Sha256Digest digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    digest[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return digest;
}

void verify_sha256(std::string_view data, std::string_view expected) {
  const auto digest = parse_sha256_text(expected);
  if (!digest) throw CommandFailure(std::string("A valid SHA-256 is required"));
  if (sha256(data) != *digest) throw CommandFailure(std::string("SHA-256 mismatch"));
}

std::string read_layer_preset_index(const DownloadSettings& settings) {
  return strict_utf8_text(fetch_object(settings, "Dorvalink/layers/index.json", kPresetLimit));
}

std::string read_layer_preset(const DownloadSettings& settings, std::string_view file) {
  validate_object_key(file, 192);
  if (file.size() < 5 || !file.ends_with(".json")) throw CommandFailure(std::string("Preset file must be JSON"));
  return strict_utf8_text(fetch_object(settings, "Dorvalink/layers/" + std::string(file), kPresetLimit));
}

std::string read_firmware_asset(const DownloadSettings& settings, std::string_view name, std::string_view sha256) {
  validate_object_key(name, 128);
  if (!firmware_allowlisted(name)) throw CommandFailure(std::string("Firmware asset is not allowlisted"));
  std::string image = fetch_object(settings, "Dorvalink/fw/" + std::string(name), kFirmwareLimit);
  verify_sha256(image, sha256);  // the digest's form is looked at only now, after the download
  return image;
}

}  // namespace dv::client_update
