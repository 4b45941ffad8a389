#pragma once
// Exclusive locks between processes that the system drops when the holder goes away, even when it
// dies, so a crashed holder never blocks the next one.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dv::platform {

// A file opened without following a link, held under an exclusive advisory lock (flock) until it is
// closed. The lock is on the file itself: writers that replace the file by a rename escape it.
class LockedFile {
 public:
  // Waits for the lock. With `create` a missing file is created; without it, a missing file gives
  // nullopt. Throws std::system_error when the file cannot be opened or locked.
  static std::optional<LockedFile> open(const std::filesystem::path& file, bool create);

  LockedFile(LockedFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }
  LockedFile& operator=(LockedFile&&) = delete;
  LockedFile(const LockedFile&) = delete;
  ~LockedFile();

  // The whole content, from its start. Throws std::system_error.
  std::string read_all();
  // The file's size in bytes. Throws std::system_error.
  std::int64_t size();
  // Appends the bytes with one write at the file's end. Throws std::system_error.
  void append(std::string_view bytes);
  // Cuts the file to zero bytes. Throws std::system_error.
  void truncate();

 private:
  LockedFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::filesystem::path path_;
};

// A lock held for a process's life, released when the object goes or the process ends.
class ProcessLock {
 public:
  virtual ~ProcessLock() = default;
};

// flock(LOCK_EX|LOCK_NB) on `file` (created when missing); nullptr when another process holds it.
// Throws std::system_error when the file cannot be opened.
std::unique_ptr<ProcessLock> try_lock_file(const std::filesystem::path& file);

// Binds the abstract Unix socket "\0<name>": one holder per machine; nullptr when it is taken.
std::unique_ptr<ProcessLock> try_lock_name(const std::string& name);

}  // namespace dv::platform
