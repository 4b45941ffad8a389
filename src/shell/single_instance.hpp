#pragma once
// One running instance per key (the roaming data folder): the first start listens on an abstract
// Unix socket named after the key and the user; a later start hands its arguments and working
// folder to it and ends. Needs no session bus.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dv::shell {

struct SecondStart {
  std::vector<std::string> args;
  std::string cwd;
};

class SingleInstance {
 public:
  // The primary's guard, or nullopt when another instance holds the key (or the socket cannot be
  // made at all; see error()).
  static std::optional<SingleInstance> acquire(const std::filesystem::path& key);
  // Tells the instance holding the key about this start; false when none answered.
  static bool notify(const std::filesystem::path& key, const SecondStart& start);

  SingleInstance(SingleInstance&& other) noexcept;
  SingleInstance& operator=(SingleInstance&& other) noexcept;
  ~SingleInstance();

  int fd() const { return fd_; }  // readable when a second start connects
  // Accepts a pending connection; -1 when none (the socket is non-blocking).
  int accept_connection() const;

 private:
  explicit SingleInstance(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Reads one notice from an accepted connection as its bytes arrive.
class NoticeReader {
 public:
  explicit NoticeReader(int fd) : fd_(fd) {}
  NoticeReader(const NoticeReader&) = delete;
  NoticeReader& operator=(const NoticeReader&) = delete;
  ~NoticeReader();

  enum class State { more, done, failed };
  // Call when the connection is readable; on done, notice() holds the start.
  State on_readable();
  const SecondStart& notice() const { return notice_; }
  void acknowledge();  // after the notice was acted on; the second start then ends
  int fd() const { return fd_; }

 private:
  int fd_;
  std::string buffer_;
  SecondStart notice_;
};

// The socket name for a key (without the leading NUL of the abstract namespace).
std::string instance_socket_name(const std::filesystem::path& key);

}  // namespace dv::shell
