// Cutting long string values out of a transcript line before parsing: whatever the line, the
// cut never reads past it, and a line that parsed still parses after the cut.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "transcripts/long_strings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::size_t keep = size == 0 ? 16 : 1 + data[0] % 64;  // small limits reach every cut path
  std::string out;
  if (!dv::monitor::cut_long_strings(line, out, keep)) return 0;
  if (out.size() > line.size()) std::abort();
  if (dv::Json::accept(line) && !dv::Json::accept(out)) std::abort();
  return 0;
}
