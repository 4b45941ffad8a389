// "harness_mode.txt" read from any file content, as the monitor and the desktop program read it: a
// known mode always, never a crash; the file read from disk gives what its text gives.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "core/text_file.hpp"
#include "monitor_contract/harness_files.hpp"

using namespace dv::monitor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const MonitorPaths paths{std::filesystem::temp_directory_path() /
                                  ("dv-fuzz-mode-" + std::to_string(::getpid()))};
  static const bool made = std::filesystem::create_directories(paths.root) || true;
  (void)made;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string mode = parse_harness_mode(text);
  if (mode != "auto" && mode != "off" && !is_harness_id(mode)) std::abort();
  if (std::find(kMonitorModes.begin(), kMonitorModes.end(), mode) == kMonitorModes.end()) std::abort();

  std::ofstream(paths.mode_file(), std::ios::binary | std::ios::trunc)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
  const std::string read = read_harness_mode(paths);
  const std::string expected = size <= kMostWordFileBytes ? parse_harness_mode(dv::strip_bom(text)) : "codex";
  if (read != expected) std::abort();
  if (monitor_mode(paths) != (size <= kMostWordFileBytes ? dv::normalized_word(dv::strip_bom(text)) : "")) std::abort();
  return 0;
}
