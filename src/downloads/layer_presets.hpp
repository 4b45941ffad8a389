#pragma once
// Layer presets: unsigned text objects of the download host, read as strict UTF-8.
#include <string>
#include <string_view>

#include "downloads/download_settings.hpp"

namespace dv::downloads {

// Blocking: the index of presets, and one preset file named by it (a JSON file's object key).
std::string read_layer_preset_index(const DownloadSettings& settings);
std::string read_layer_preset(const DownloadSettings& settings, std::string_view file);

}  // namespace dv::downloads
