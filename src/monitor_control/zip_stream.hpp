#pragma once
// A ZIP archive written front to back into an open file (libarchive): entries whose bytes are at
// hand, and entries fed piece by piece whose length is known only at their end, so that a file of
// any size goes in without being held in memory.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct archive;

namespace dv::monitor_control {

class ZipStream {
 public:
  // Writes to `fd` (which stays open, and the caller's).
  explicit ZipStream(int fd);
  ~ZipStream();
  ZipStream(const ZipStream&) = delete;
  ZipStream& operator=(const ZipStream&) = delete;

  // Each throws std::runtime_error with libarchive's text when the archive cannot be written.
  void add(const std::string& name, std::string_view bytes);
  // `next` puts the entry's next piece into its argument, and gives false when there is no more.
  void add_pieces(const std::string& name, const std::function<bool(std::string&)>& next);
  // Writes the central directory; the archive is whole once it returns.
  void close();

 private:
  void begin(const std::string& name, const std::string_view* whole);
  void write(std::string_view bytes);
  void check(int status);

  std::unique_ptr<archive, int (*)(archive*)> archive_;
};

}  // namespace dv::monitor_control
