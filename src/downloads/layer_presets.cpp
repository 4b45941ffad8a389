/*
 * Fetches preset text whole under a size limit and passes it through the strict UTF-8 check before
 * returning it; no signature is involved.
 */
#include "downloads/layer_presets.hpp"

#include "commands/command_failure.hpp"
#include "downloads/download_host.hpp"
#include "downloads/object_key.hpp"
#include "downloads/signed_manifest.hpp"

namespace dv::downloads {
namespace {

constexpr std::uint64_t kPresetLimit = 2 * kMiB;

}  // namespace

std::string read_layer_preset_index(const DownloadSettings& settings) {
  return strict_utf8_text(fetch_object(settings, "Dorvalink/layers/index.json", kPresetLimit));
}

std::string read_layer_preset(const DownloadSettings& settings, std::string_view file) {
  // The name is checked before the prefix is added, so "../app/x.json" cannot climb out of the
  // layers folder.
  validate_object_key(file, 192);
  if (file.size() < 5 || !file.ends_with(".json")) throw CommandFailure(std::string("Preset file must be JSON"));
  return strict_utf8_text(fetch_object(settings, "Dorvalink/layers/" + std::string(file), kPresetLimit));
}

}  // namespace dv::downloads
