/*
 * Unpacks the embedded plug-in files on the first call and hands out the same static storage
 * afterwards, so the returned span stays valid while the program runs.
 */
#include "deepseek_observer/plugin_files.hpp"

#include "core/embedded.hpp"

#include <array>
#include <stdexcept>

namespace dv::embed::deepseek_plugin {
std::span<const Asset> assets();
}

namespace dv::deepseek_observer {

std::span<const PluginFile> deepseek_plugin_files() {
  static const std::array<PluginFile, 3> files = [] {
    std::array<PluginFile, 3> out{PluginFile{"index.js", {}}, PluginFile{"package.json", {}},
                                  PluginFile{"cordis.patch.yml", {}}};
    for (auto& file : out) {
      const auto* asset = embed::find(embed::deepseek_plugin::assets(), file.name);
      auto bytes = asset ? embed::decompress(*asset) : std::nullopt;
      // Throwing leaves the static uninitialised, so a later call tries again instead of returning
      // half-filled files.
      if (!bytes) throw std::logic_error("the observer plug-in is not built into this program");
      file.bytes = std::move(*bytes);
    }
    return out;
  }();
  return files;
}

}  // namespace dv::deepseek_observer
