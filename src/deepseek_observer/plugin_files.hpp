#pragma once
// The observer plug-in the program carries (three text files with CRLF line ends), written into the
// plug-in folder and later compared with it byte for byte.
#include <span>
#include <string>
#include <string_view>

namespace dv::deepseek_observer {

struct PluginFile {
  std::string_view name;
  std::string bytes;
};

// "index.js", "package.json" and "cordis.patch.yml", in this order.
std::span<const PluginFile> deepseek_plugin_files();

}  // namespace dv::deepseek_observer
