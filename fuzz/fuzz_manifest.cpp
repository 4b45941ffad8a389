// The monitor manifest read back from any file content: nothing, a manifest, or the manifest's
// own error; never a crash or another exception.
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "monitor_contract/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const dv::monitor::MonitorPaths paths{std::filesystem::temp_directory_path() /
                                               ("dv-fuzz-manifest-" + std::to_string(::getpid()))};
  static const bool made = std::filesystem::create_directories(paths.root) || true;
  (void)made;
  std::ofstream(paths.manifest(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  try {
    (void)dv::monitor::read_manifest(paths);
  } catch (const dv::monitor::LifecycleError&) {
  }
  return 0;
}
