// "floating.json" read from any file content: the strict parser and the record reader either give a
// settings record or refuse (RecordError), never crash or throw anything else; and whatever reads
// is written back as text that reads as the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "floating/floating_records.hpp"

using namespace dv::floating;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = parse_strict(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  FloatingConfig config;
  try {
    config = read_floating_config(*value);
  } catch (const RecordError&) {
    return 0;
  }
  const auto again = parse_strict(config_file_text(config));
  if (!again || read_floating_config(*again) != config) std::abort();
  return 0;
}
