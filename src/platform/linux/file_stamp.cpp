/*
 * Fills a FileStamp from one statx call, following symbolic links; any failure gives nullopt.
 */
#include "platform/file_stamp.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace dv::platform {

std::optional<FileStamp> file_stamp(const std::filesystem::path& file) {
  struct statx st {};
  if (::statx(AT_FDCWD, file.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return std::nullopt;
  FileStamp s;
  s.size = static_cast<std::int64_t>(st.stx_size);
  s.write_ns = static_cast<std::int64_t>(st.stx_mtime.tv_sec) * 1'000'000'000 + st.stx_mtime.tv_nsec;
  // Major number in the upper half, minor in the lower: device 8:1 becomes 0x800000001.
  s.dev = (static_cast<std::uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
  s.ino = st.stx_ino;
  // The bit stays clear where no birth time is known, and birth_ns keeps its default.
  if (st.stx_mask & STATX_BTIME)
    s.birth_ns = static_cast<std::int64_t>(st.stx_btime.tv_sec) * 1'000'000'000 + st.stx_btime.tv_nsec;
  s.regular = S_ISREG(st.stx_mode);
  return s;
}

}  // namespace dv::platform
