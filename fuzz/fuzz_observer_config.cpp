// "observer.json" read from any file content: a settings record or nothing, never a crash; and a
// record that reads is written back as text that reads as the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "trae_observer/observer_config.hpp"

using namespace dv::trae_observer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto config = parse_observer_config(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!config) return 0;
  if (config->version != 1 || config->port < 1024) std::abort();
  if (parse_observer_config(observer_config_json(*config)) != config) std::abort();
  return 0;
}
