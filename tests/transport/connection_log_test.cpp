/*
 * Checks that log lines are appended whole, as a time in seconds and a message, in a folder
 * created when needed, and that a log that cannot be written never disturbs its caller. The last
 * test covers the wrapper that picks the folder and the time itself.
 */
#include "transport/connection_log.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/files.hpp"
#include "support/temp_dir.hpp"

using namespace dv::transport;
using namespace std::chrono;

TEST(ConnectionLog, OneWholeLinePerMessageInAFolderMadeOnDemand) {
  dv::test::TempDir dir;
  const auto folder = dir.path / "a" / "DorvalinkStudio";
  append_data_log(folder, "connection.log", "serial: 写失败", system_clock::time_point(seconds(1700000000)));
  // A time before the epoch is written as 0, not as -5.
  append_data_log(folder, "connection.log", "before", system_clock::time_point(seconds(-5)));
  EXPECT_EQ(dv::read_file(folder / "connection.log"), "[1700000000] serial: 写失败\n[0] before\n");
}

TEST(ConnectionLog, FailuresAndAMissingFolderAreSilent) {
  dv::test::TempDir dir;
  std::ofstream(dir.path / "file") << "x";
  // The parent is a regular file, so the folder cannot be created.
  EXPECT_NO_THROW(append_data_log(dir.path / "file" / "DorvalinkStudio", "connection.log", "m"));
  EXPECT_NO_THROW(append_data_log(std::nullopt, "connection.log", "m"));
  // Without a folder nothing may land in the working directory instead.
  EXPECT_FALSE(std::filesystem::exists("connection.log"));
  EXPECT_FALSE(std::filesystem::exists("DorvalinkStudio"));
}

TEST(ConnectionLog, GoesToTheDataFolder) {
  dv::test::TempDir dir;
  ::setenv("APPDATA", dir.path.c_str(), 1);
  append_connection_log("release: 用户主动断开（托盘菜单或退出）");
  ::unsetenv("APPDATA");
  const auto text = dv::read_file(dir.path / "DorvalinkStudio" / "connection.log");
  // The time is the current one, so the comparison starts at the bracket that closes it.
  EXPECT_EQ(text.substr(text.find("] ")), "] release: 用户主动断开（托盘菜单或退出）\n");
}
