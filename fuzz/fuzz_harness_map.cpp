// "harness_map.json" read from any file content: only members whose values are agent ids are kept,
// never a crash or an exception; a map the desktop program would write reads back as itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "monitor_contract/harness_files.hpp"

using namespace dv::monitor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const HarnessMap map = parse_harness_map(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& [layer, id] : map)
    if (!is_harness_id(id)) std::abort();
  if (map.empty()) return 0;
  std::string written;
  try {
    written = build_harness_map_json(map);
  } catch (const HarnessMapError&) {
    return 0;  // layers the writer refuses (not 0..31, or too many)
  }
  if (parse_harness_map(written) != map) std::abort();
  return 0;
}
