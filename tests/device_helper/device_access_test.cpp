// The privileged helper's one job, with a recording runner, and the confinement it starts with.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "device_helper/device_access.hpp"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace dv::device_helper {
namespace {

// Stands in for the system: it finds each tool in one folder and notes command lines instead of
// running them. The functions it hands out keep a pointer to it, so it must outlive the
// HelperSystem.
struct Recorder {
  std::vector<std::string> runs;
  std::map<std::string, int> exit_codes;  // by tool name; 0 otherwise
  std::string folder = "/usr/sbin";
  HelperSystem system() {
    HelperSystem s;
    s.find_tool = [this](std::string_view name) -> std::optional<std::filesystem::path> {
      return std::filesystem::path(folder) / std::string(name);
    };
    s.run = [this](const std::filesystem::path& program,
                   const std::vector<std::string>& args) -> Expected<platform::RunResult> {
      std::string line = program.string();
      for (const auto& a : args) line += " " + a;
      runs.push_back(line);
      // Looked up by file name, so a test can make a tool fail without knowing its folder.
      const auto it = exit_codes.find(program.filename().string());
      return platform::RunResult{.exit_code = it == exit_codes.end() ? 0 : it->second};
    };
    return s;
  }
};

TEST(DeviceAccess, LoadsTheDriverAndReplaysTheKeyboardsEvents) {
  Recorder r;
  EXPECT_EQ(install_device_access(r.system()), ok);
  // The order matters as much as the text: the driver is loaded before the events are replayed.
  EXPECT_EQ(r.runs,
            (std::vector<std::string>{
                "/usr/sbin/modprobe cdc_acm",
                "/usr/sbin/udevadm trigger --settle --action=add --subsystem-match=usb --attr-match=idVendor=1d50 "
                "--attr-match=idProduct=615e",
            }));
}

TEST(DeviceAccess, StopsAtTheFirstFailureWithItsCode) {
  struct Case {
    const char* failing_tool;
    Exit expected;
    std::size_t runs;
  } cases[] = {{"modprobe", module_not_loaded, 1}, {"udevadm", events_not_replayed, 2}};
  // A failing modprobe ends after one run, so udevadm is not reached; a failing udevadm is the
  // second run.
  for (const auto& c : cases) {
    Recorder r;
    r.exit_codes[c.failing_tool] = 1;
    EXPECT_EQ(install_device_access(r.system()), c.expected) << c.failing_tool;
    EXPECT_EQ(r.runs.size(), c.runs) << c.failing_tool;
  }
  Recorder relative;
  relative.folder = "sbin";  // never a tool by a path the working folder decides
  EXPECT_EQ(install_device_access(relative.system()), module_not_loaded);
  // The relative path is rejected before anything is run, not after a failed attempt.
  EXPECT_TRUE(relative.runs.empty());
}

// In a child process: the caller's umask and environment (pkexec passes the umask through) are
// replaced by the helper's own.
TEST(DeviceAccess, ConfinementReplacesTheCallersUmaskAndEnvironment) {
  // The umask and environment belong to the whole process, so changing them here would disturb the
  // other tests.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child reports through its exit code and leaves with _exit, which skips the test program's
  // own cleanup.
  if (pid == 0) {
    ::umask(0);
    ::setenv("LD_PRELOAD", "/tmp/evil.so", 1);
    ::setenv("PATH", "/tmp/evil:/usr/bin", 1);
    confine_process();
    // The umask can be read just by setting it, which returns the previous value.
    const mode_t mask = ::umask(0);
    // The first entry must be the fixed PATH and the second the end of the list, so no variable of
    // the caller remains.
    const bool only_path = environ && environ[0] && !environ[1] &&
                           std::strcmp(environ[0], (std::string("PATH=") + kFixedPath).c_str()) == 0;
    ::_exit(mask == 077 && only_path ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child ended by a signal has no exit code to compare.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace dv::device_helper
