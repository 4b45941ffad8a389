// The reader of the agent app's LevelDB write-ahead log on any bytes: it never crashes, never
// loops for ever, and keeps only what whole records said.
#include <cstdint>
#include <string_view>

#include "sources/leveldb_log.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dv::monitor::LevelDbKeys keys;
  dv::monitor::read_leveldb_log(std::string_view(reinterpret_cast<const char*>(data), size), keys);
  return 0;
}
