#pragma once
// WorkBuddy's older page storage: LevelDB log files (32 KiB blocks of records holding write
// batches), read without the LevelDB library.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace dv::monitor {

// Base-128 varint at `pos` (advanced); -1 past the end or beyond 63 bits.
std::int64_t read_wb_varint(std::string_view bytes, std::size_t& pos);

// Keys seen so far with the sequence number of the batch that decided them (nullopt = deleted).
struct LevelDbKeys {
  std::map<std::string, std::pair<std::uint64_t, std::optional<std::string>>> keys;
  std::map<std::string, std::string> values() const;  // the keys that were not deleted
};

// Merges the write batches of one log file's bytes into `keys`.
void read_leveldb_log(std::string_view bytes, LevelDbKeys& keys);

// Every "*.log" file of the folder, in name order: key -> newest value.
std::map<std::string, std::string> read_workbuddy_local_storage(const std::filesystem::path& folder);

}  // namespace dv::monitor
