/*
 * Checks that one holder at a time can take a folder's instance guard, and that a later start can
 * hand it its arguments and working directory. serve_one plays the first instance: it waits on the
 * guard's descriptor, accepts one connection, reads until the notice is whole and acknowledges it.
 * Tests that need both sides at once run one of them through std::async and collect its result
 * before they end.
 */
#include "shell/single_instance.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <future>

namespace {

using namespace dv::shell;

// Serves one second start on the guard, as the shell's event loop does.
std::optional<SecondStart> serve_one(const SingleInstance& guard) {
  pollfd p{guard.fd(), POLLIN, 0};
  // A client that never comes ends the wait after five seconds with nullopt, so the test fails
  // instead of hanging.
  if (::poll(&p, 1, 5000) != 1) return std::nullopt;
  const int fd = guard.accept_connection();
  if (fd < 0) return std::nullopt;
  NoticeReader reader(fd);
  // A notice may arrive in pieces, so each read waits for data first; the five seconds count for
  // each wait, not for the whole notice.
  while (true) {
    pollfd c{fd, POLLIN, 0};
    if (::poll(&c, 1, 5000) != 1) return std::nullopt;
    switch (reader.on_readable()) {
      case NoticeReader::State::more:
        continue;
      case NoticeReader::State::failed:
        return std::nullopt;
      case NoticeReader::State::done:
        reader.acknowledge();
        return reader.notice();
    }
  }
}

TEST(SingleInstance, OneHolderPerKeyAndTheKeysAreSeparate) {
  dv::test::TempDir a, b;
  auto first = SingleInstance::acquire(a.path);
  ASSERT_TRUE(first);
  EXPECT_FALSE(SingleInstance::acquire(a.path));
  EXPECT_FALSE(SingleInstance::acquire(a.path / "."));  // the same folder spelt otherwise
  auto other = SingleInstance::acquire(b.path);
  EXPECT_TRUE(other);
  first.reset();  // the holder ends: the key is free again
  EXPECT_TRUE(SingleInstance::acquire(a.path));
}

TEST(SingleInstance, ASecondStartHandsItsArgumentsToTheFirst) {
  dv::test::TempDir dir;
  auto guard = SingleInstance::acquire(dir.path);
  ASSERT_TRUE(guard);
  auto served = std::async(std::launch::async, [&] { return serve_one(*guard); });
  EXPECT_TRUE(SingleInstance::notify(dir.path, {{"--serial-port", "/dev/ttyACM0", "ünï"}, "/home/x"}));
  const auto start = served.get();
  ASSERT_TRUE(start);
  EXPECT_EQ(start->args, (std::vector<std::string>{"--serial-port", "/dev/ttyACM0", "ünï"}));
  EXPECT_EQ(start->cwd, "/home/x");
}

TEST(SingleInstance, NotifyingWithoutAFirstInstanceFails) {
  dv::test::TempDir dir;
  EXPECT_FALSE(SingleInstance::notify(dir.path, {{}, "/"}));
}

TEST(SingleInstance, AConnectionThatSendsGarbageIsDroppedAndTheGuardStillServes) {
  dv::test::TempDir dir;
  auto guard = SingleInstance::acquire(dir.path);
  ASSERT_TRUE(guard);
  const auto name = instance_socket_name(dir.path);
  // A raw client that sends a line that is not a notice.
  auto bad = std::async(std::launch::async, [&] {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The name starts at byte 1 because a leading zero byte, left by addr{}, marks a Linux
    // abstract socket. Such names have no terminator, so the length given to connect must count
    // that byte plus the name exactly.
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size()));
    ::send(fd, "not json\n", 9, 0);
    ::close(fd);
  });
  EXPECT_FALSE(serve_one(*guard));
  bad.get();
  // The same guard serves again, which shows that the bad connection ended only itself.
  auto served = std::async(std::launch::async, [&] { return serve_one(*guard); });
  EXPECT_TRUE(SingleInstance::notify(dir.path, {{"x"}, "/"}));
  EXPECT_TRUE(served.get());
}

}  // namespace
