#pragma once
// The one way to read a file that another program, another account or a damaged disk may have put
// in our way: only a regular file is read (opened without blocking and checked before the first
// byte, so a FIFO or a device is answered at once), and never more than a cap fitted to what the
// file holds (a larger file reads as an unreadable one; nothing beyond the cap is read).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace dv {

// Whether a symbolic link at the path itself is followed. A followed link still has to end at a
// regular file within the cap.
enum class Links { refuse, follow };

// The whole content of `file`; nullopt when it is missing, unreadable, not a regular file, larger
// than `max_bytes` (or grows past it while being read) or, with Links::refuse, a link.
std::optional<std::string> read_bounded_file(const std::filesystem::path& file, std::uintmax_t max_bytes,
                                             Links links = Links::refuse);

// The newest part of a file that only grows (an append-only log or index): all of it when it holds
// at most `max_bytes`, else its last `max_bytes` (`cut` then says that its start was left out). Read
// by the rules of read_bounded_file otherwise; nullopt where it gives nullopt for another reason
// than the size.
struct FileTail {
  std::string bytes;
  bool cut = false;
};
std::optional<FileTail> read_bounded_tail(const std::filesystem::path& file, std::uintmax_t max_bytes,
                                          Links links = Links::refuse);

// As read_bounded_file, but throws std::system_error saying why the file could not be read
// (EFBIG past the cap, EINVAL for a file that is not a regular one).
std::string read_bounded_file_or_throw(const std::filesystem::path& file, std::uintmax_t max_bytes,
                                       Links links = Links::refuse);

// A regular file open for reading, for a reader that takes it piece by piece (and so needs no cap),
// opened as read_bounded_file opens it; closed with the object.
class RegularFile {
 public:
  // None, with errno saying why, when `file` is missing, unreadable, not a regular file or, with
  // Links::refuse, a link.
  static std::optional<RegularFile> open(const std::filesystem::path& file, Links links = Links::refuse);
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&&) = delete;
  ~RegularFile();

  int fd() const { return fd_; }
  // Its size when it was opened.
  std::uintmax_t size() const { return size_; }

 private:
  RegularFile(int fd, std::uintmax_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::uintmax_t size_;
};

}  // namespace dv
