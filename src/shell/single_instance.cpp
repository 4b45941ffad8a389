/*
 * Holding a socket name decides which start is the first. acquire() binds the name; when that
 * fails, notify() connects to the same name, sends one line of JSON and waits for a reply. On the
 * first instance's side, accept_connection() yields a descriptor, a NoticeReader collects the line
 * over as many on_readable() calls as it takes, and acknowledge() sends the reply that lets
 * notify() return true. Both ends check that the peer runs under the same user id.
 */
#include "shell/single_instance.hpp"

#include "core/hex.hpp"
#include "core/json_input.hpp"
#include "core/sha256.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace dv::shell {
namespace {

constexpr std::size_t kMaxNotice = 64 * 1024;
constexpr int kNoticeTimeoutMs = 5000;

// The returned length covers the family, the leading zero byte and the name, no more: every byte
// within it counts as part of an abstract name, so passing sizeof addr would bind a different one.
socklen_t address_of(const std::filesystem::path& key, sockaddr_un& addr) {
  const auto name = instance_socket_name(key);
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, name.data(), name.size());  // sun_path[0] = 0: abstract
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a peer that has gone into an error return; without it SIGPIPE could end
    // the process.
    const auto n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Spellings of one folder must give one name: links and dots are resolved and trailing slashes
// cut, so "/a/b/" and "/a/./b" hash alike. The digest's first 16 bytes keep the name short enough
// for sun_path however long the key is.
std::string instance_socket_name(const std::filesystem::path& key) {
  std::error_code ec;
  auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(key), ec);
  if (ec) resolved = std::filesystem::absolute(key).lexically_normal();
  auto text = resolved.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const auto digest = sha256(text);
  return "dorvalink-studio-" + std::to_string(getuid()) + "-" + hex_lower(std::span(digest).first(16));
}

std::optional<SingleInstance> SingleInstance::acquire(const std::filesystem::path& key) {
  sockaddr_un addr;
  const auto len = address_of(key, addr);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::nullopt;
  // bind is the atomic test: of two starts at once, only one gets the name. The kernel frees it
  // with the socket, so a crash leaves no stale file behind.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return SingleInstance(fd);
}

bool SingleInstance::notify(const std::filesystem::path& key, const SecondStart& start) {
  sockaddr_un addr;
  const auto len = address_of(key, addr);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The user check comes before the write, so arguments never reach another user's process. dump
  // escapes line feeds inside strings, which leaves the final "\n" as the only one, and replaces
  // invalid UTF-8 where it would otherwise throw.
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && same_user(fd) &&
            write_all(fd, Json{{"args", start.args}, {"cwd", start.cwd}}.dump(-1, ' ', false,
                                                                              Json::error_handler_t::replace) +
                              "\n");
  if (ok) {
    // Wait for the acknowledgement, so the first instance has acted before this start ends.
    pollfd p{fd, POLLIN, 0};
    char ack[4];
    // Any byte counts as the reply; a timeout, or a connection closed without one, gives false.
    ok = ::poll(&p, 1, kNoticeTimeoutMs) == 1 && ::recv(fd, ack, sizeof ack, 0) > 0;
  }
  ::close(fd);
  return ok;
}

// The source is left with -1, so its destructor does not close the descriptor now owned here.
SingleInstance::SingleInstance(SingleInstance&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

SingleInstance& SingleInstance::operator=(SingleInstance&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);
}

int SingleInstance::accept_connection() const {
  // Accepted sockets do not inherit O_NONBLOCK from the listener; on_readable() needs it to stop
  // at EAGAIN.
  const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (c < 0) return -1;
  if (!same_user(c)) {
    ::close(c);
    return -1;
  }
  return c;
}

NoticeReader::~NoticeReader() {
  if (fd_ >= 0) ::close(fd_);
}

void NoticeReader::acknowledge() { write_all(fd_, "ok\n"); }

NoticeReader::State NoticeReader::on_readable() {
  char buf[4096];
  while (true) {
    const auto n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return State::more;
    if (n <= 0) return State::failed;  // closed before a whole notice
    buffer_.append(buf, static_cast<std::size_t>(n));
    // Tested before the search for the line end, so an oversized buffer fails even when it holds a
    // whole line.
    if (buffer_.size() > kMaxNotice) return State::failed;
    const auto nl = buffer_.find('\n');
    if (nl == std::string::npos) continue;
    const Json j = parse_bounded_json(std::string_view(buffer_).substr(0, nl));
    if (!j.is_object()) return State::failed;
    // Missing or mistyped fields are skipped and leave their defaults; only a value that is no
    // object fails.
    if (auto a = j.find("args"); a != j.end() && a->is_array())
      for (const auto& s : *a)
        if (s.is_string()) notice_.args.push_back(s.get<std::string>());
    if (auto c = j.find("cwd"); c != j.end() && c->is_string()) notice_.cwd = c->get<std::string>();
    return State::done;
  }
}

}  // namespace dv::shell
