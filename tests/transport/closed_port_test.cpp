// A keyboard port this account may not open, and one another program holds, on real ttys: the scan
// and the connect run as an unprivileged user in a child process (root opens any tty whatever its
// mode), and what they say comes back through a pipe.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/pty.hpp"
#include "transport/serial/device_list.hpp"
#include "transport/serial/serial_link.hpp"

using namespace dv;
using namespace dv::transport;
using namespace dv::transport::serial;

namespace {

constexpr uid_t kNobody = 65534;

// Runs `body` as the unprivileged user in a child; its text, or none when the child could not
// become that user.
std::optional<std::string> as_nobody(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0)
      ::_exit(3);
    const std::string text = body();
    const bool written = ::write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 3) return std::nullopt;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  return text;
}

// The system's facilities, with the pty listed as the keyboard's configuration interface.
DeviceLinkFacilities keyboard_on(const std::string& tty) {
  auto f = system_facilities();
  f.list_ports = [tty] {
    return std::vector<platform::SerialPortInfo>{
        {tty, platform::UsbPortInfo{kKeyboardVendorId, kKeyboardProductId, "Orbek R.1", 3u}, false}};
  };
  f.monitor_running = [] { return false; };
  f.data_folder = [] { return std::optional<std::filesystem::path>(); };
  return f;
}

std::string scanned(const std::string& tty) {
  device_list_cache().clear();
  DeviceLink link(keyboard_on(tty));
  return to_json(scan_serial_ports(link, std::nullopt)).dump();
}

std::string open_failure(const std::string& tty) {
  auto opened = platform::open_serial_port(tty, kLinkBaud);
  return opened ? std::string("opened") : serial_open_error_text(opened.error(), tty);
}

}  // namespace

TEST(ClosedPort, ATtyThisAccountMayNotOpenIsListedBusyForWantOfAccessAndItsOpenSaysSo) {
  test::Pty pty;
  const auto& tty = pty.slave_path();
  ASSERT_EQ(::chmod(tty.c_str(), 0600), 0);
  const auto list = as_nobody([&] { return scanned(tty) + "\n" + open_failure(tty); });
  if (!list) GTEST_SKIP() << "cannot become an unprivileged user here";
  const std::string denied = "无权打开 " + tty + "：当前账户没有读写该串口的权限，请点「修复串口权限」后重试";
  EXPECT_EQ(*list, R"([{"label":"Studio 改键口 · )" + denied + R"(","id":")" + tty +
                       R"(","kind":"busy","busyReason":")" + denied +
                       R"(","connected":false,"busyCause":"noAccess"}])" + "\n" + denied);
}

TEST(ClosedPort, ATtyAnotherProgramHoldsIsOfferedAndItsOpenSaysItIsHeld) {
  test::Pty pty;
  const auto& tty = pty.slave_path();
  ASSERT_EQ(::chmod(tty.c_str(), 0666), 0);
  auto holder = platform::open_serial_port(tty, kLinkBaud);
  ASSERT_TRUE(holder.has_value());
  const auto said = as_nobody([&] { return scanned(tty) + "\n" + open_failure(tty); });
  if (!said) GTEST_SKIP() << "cannot become an unprivileged user here";
  EXPECT_EQ(*said, R"([{"label":"Studio 改键口","id":")" + tty +
                       R"(","kind":"studio","busyReason":null,"connected":false}])" + "\n" + tty +
                       " 已被其他程序占用：请关闭占用它的程序后重试");
}
