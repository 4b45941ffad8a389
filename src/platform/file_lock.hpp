#pragma once
// An exclusive advisory lock on a file between processes (flock), waited for and released when the
// holder goes away, even when it dies.
#include <filesystem>

namespace dv::platform {

class FileLock {
 public:
  // Opens (creating) the file and waits for the lock; throws std::system_error on failure.
  explicit FileLock(const std::filesystem::path& file);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

}  // namespace dv::platform
