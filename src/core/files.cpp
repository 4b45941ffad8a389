#include "core/files.hpp"

#include "core/bounded_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

namespace dv {
namespace {

[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

void write_all(int fd, std::string_view bytes, const std::string& what) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(what);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

constexpr std::filesystem::perms kReadableByAll =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read |
    std::filesystem::perms::others_read;

// Writers of one file in this process take turns; files that share a lock only wait a little longer.
std::mutex& writer_lock(const std::filesystem::path& target) {
  static std::array<std::mutex, 64> locks;
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(target, ec);
  const auto key = (ec ? target : absolute).lexically_normal().native();
  return locks[std::hash<std::string>{}(key) % locks.size()];
}

// A new file of its own beside the target ("<name>.XXXXXX.tmp"), so that two writes never share
// one: a shared name let one write truncate or rename away the other's bytes. Removed unless
// `keep()` is called once it has been moved into place.
class Temporary {
 public:
  explicit Temporary(const std::filesystem::path& target) : path_(target.native() + ".XXXXXX.tmp") {
    fd_ = ::mkostemps(path_.data(), 4, O_CLOEXEC);
    if (fd_ < 0) fail("create a temporary file for " + target.string());
  }
  ~Temporary() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  void write(std::string_view bytes, std::filesystem::perms mode, bool sync) {
    write_all(fd_, bytes, "write " + path_);
    finish(mode, sync);
  }
  // Written through fd() instead: the mode, the flush, the close.
  void finish(std::filesystem::perms mode, bool sync) {
    if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) fail("chmod " + path_);
    if (sync && ::fsync(fd_) != 0) fail("fsync " + path_);
    if (::close(std::exchange(fd_, -1)) != 0) fail("close " + path_);
  }
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  bool kept_ = false;
};

void rename_into_place(Temporary& tmp, const std::filesystem::path& target) {
  if (::rename(tmp.path().c_str(), target.c_str()) != 0) fail("rename " + tmp.path());
  tmp.keep();
}

// A writer holds its temporary for the milliseconds of one write: one older than this belongs to
// no writer any more, in this process or another (it was killed, or the power went, before its
// rename), and is removed by the next writer of the same target.
constexpr std::time_t kStaleSeconds = 10 * 60;

// Whether `name` is a temporary of the file named `target` ("<name>.XXXXXX.tmp", mkostemps' six
// letters and digits).
bool is_temporary_of(std::string_view name, std::string_view target) {
  if (name.size() != target.size() + 11 || !name.starts_with(target) || !name.ends_with(".tmp")) return false;
  const std::string_view middle = name.substr(target.size(), 7);
  if (middle[0] != '.') return false;
  for (const char c : middle.substr(1))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Removes the stale temporaries of `target` (regular files of this user only), at most once every
// kStaleSeconds per target and process; called by its writer, holding the target's turn.
void remove_stale_temporaries(const std::filesystem::path& target) {
  static std::mutex mu;
  static std::map<std::string, std::chrono::steady_clock::time_point> swept;
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mu);
    auto [it, first] = swept.try_emplace(target.native(), now);
    if (!first && now - it->second < std::chrono::seconds(kStaleSeconds)) return;
    it->second = now;
  }
  const std::string name = target.filename().native();
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  const std::time_t older_than = std::time(nullptr) - kStaleSeconds;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& path = it->path();
    if (!is_temporary_of(path.filename().native(), name)) continue;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_mtime < older_than)
      ::unlink(path.c_str());
  }
}

}  // namespace

void write_file_atomic(const std::filesystem::path& target, std::string_view bytes, std::filesystem::perms mode) {
  std::lock_guard lock(writer_lock(target));
  remove_stale_temporaries(target);
  Temporary tmp(target);
  tmp.write(bytes, mode, true);
  rename_into_place(tmp, target);
}

void write_new_file(const std::filesystem::path& target, const std::function<void(int fd)>& fill,
                    std::filesystem::perms mode) {
  std::lock_guard lock(writer_lock(target));
  Temporary tmp(target);
  fill(tmp.fd());
  tmp.finish(mode, true);
  if (::renameat2(AT_FDCWD, tmp.path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return tmp.keep();
  // A file system without the exclusive rename: a hard link is exclusive too (the temporary goes).
  if (errno != EINVAL || ::link(tmp.path().c_str(), target.c_str()) != 0) fail("rename " + tmp.path());
}

void write_file_replace(const std::filesystem::path& target, std::string_view bytes) {
  std::lock_guard lock(writer_lock(target));
  remove_stale_temporaries(target);
  Temporary tmp(target);
  tmp.write(bytes, kReadableByAll, false);
  // Swapped with the earlier file, which is then unlinked (under the temporary's name) rather than
  // renamed over it: ext4 writes out at once a file renamed over another, while one that is replaced
  // again a second later need never reach the disk. Readers see the old file or the new one, as with
  // a rename.
  if (::renameat2(AT_FDCWD, tmp.path().c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    if (::unlink(tmp.path().c_str()) == 0 || errno != EISDIR) {
      tmp.keep();  // what it named now is the earlier file, gone
      return;
    }
    // A folder stood in the target's place: it goes back there, and the write fails as a rename
    // over it fails, leaving no temporary (and no folder under a temporary's name) behind.
    ::renameat2(AT_FDCWD, tmp.path().c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
    errno = EISDIR;
    fail("rename " + tmp.path());
  }
  rename_into_place(tmp, target);  // the first write, or a file system without the swap
}

void append_line(const std::filesystem::path& file, std::string_view line) {
  std::string buf(line);
  if (buf.empty() || buf.back() != '\n') buf.push_back('\n');
  // A link planted in the file's place must not send the line elsewhere.
  Fd f{::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644)};
  if (f.fd < 0) fail("open " + file.string());
  const ssize_t n = ::write(f.fd, buf.data(), buf.size());
  if (n < 0 || static_cast<size_t>(n) != buf.size()) fail("append " + file.string());
}

std::string log_line(std::int64_t epoch_seconds, std::string_view message) {
  // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on a chain of operator+.
  std::string line = "[";
  line += std::to_string(epoch_seconds);
  line += "] ";
  line += message;
  return line;
}

std::string read_file(const std::filesystem::path& file) {
  return read_bounded_file_or_throw(file, std::numeric_limits<std::uintmax_t>::max(), Links::follow);
}

}  // namespace dv
