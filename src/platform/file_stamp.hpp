#pragma once
// What identifies a file and its current contents without reading it: length, last-write time and
// identity (device, inode and, where the file system keeps one, the creation time).
#include <cstdint>
#include <filesystem>
#include <optional>

namespace dv::platform {

struct FileStamp {
  std::int64_t size = 0;
  std::int64_t write_ns = 0;  // last-write time, ns since the epoch
  std::uint64_t dev = 0, ino = 0;
  std::int64_t birth_ns = 0;  // creation time, 0 where unknown
  bool regular = false;
  bool same_file(const FileStamp& o) const { return dev == o.dev && ino == o.ino && birth_ns == o.birth_ns; }
};

// Follows links; nullopt when the file cannot be queried.
std::optional<FileStamp> file_stamp(const std::filesystem::path& file);

}  // namespace dv::platform
