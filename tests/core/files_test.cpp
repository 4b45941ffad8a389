#include "core/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("dv-files-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

TEST(Files, AtomicWriteReplacesAndLeavesNoTemporary) {
  TempDir dir;
  const auto f = dir.path / "a.json";
  dv::write_file_atomic(f, "one");
  dv::write_file_atomic(f, "two");
  EXPECT_EQ(dv::read_file(f), "two");
  EXPECT_FALSE(fs::exists(dir.path / "a.json.tmp"));
}

TEST(Files, AtomicWriteIntoMissingFolderThrowsAndCreatesNothing) {
  TempDir dir;
  EXPECT_THROW(dv::write_file_atomic(dir.path / "nope" / "a", "x"), std::system_error);
  EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST(Files, ConcurrentAppendsKeepWholeLines) {
  TempDir dir;
  const auto f = dir.path / "log";
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) dv::append_line(f, dv::log_line(t, std::string(100, static_cast<char>('a' + t))));
    });
  for (auto& t : threads) t.join();
  const auto text = dv::read_file(f);
  size_t lines = 0;
  for (size_t pos = 0, next; (next = text.find('\n', pos)) != std::string::npos; pos = next + 1, ++lines) {
    const auto line = text.substr(pos, next - pos);
    ASSERT_EQ(line.size(), 104u);
    EXPECT_EQ(line.substr(4), std::string(100, line[1] - '0' + 'a'));
  }
  EXPECT_EQ(lines, 1600u);
}

}  // namespace
