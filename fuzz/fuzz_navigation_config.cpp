// "navigation.json" read from any file content: a record or nothing, never a crash; and a record
// that reads is written back as text that reads as the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "deepseek_observer/navigation_config.hpp"

using namespace dv::deepseek_observer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto config = parse_navigation_config(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!config) return 0;
  if (config->version != 1 || config->port < 1024) std::abort();
  if (parse_navigation_config(navigation_config_json(*config)) != config) std::abort();
  return 0;
}
