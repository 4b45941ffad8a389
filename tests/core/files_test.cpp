#include "core/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <system_error>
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

std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST(Files, AtomicWriteReplacesAndLeavesNoTemporary) {
  TempDir dir;
  const auto f = dir.path / "a.json";
  dv::write_file_atomic(f, "one");
  dv::write_file_atomic(f, "two");
  EXPECT_EQ(dv::read_file(f), "two");
  EXPECT_EQ(entries(dir.path), std::set<std::string>{"a.json"});
}

// A file made piece by piece appears whole or not at all, and never in another's place.
TEST(Files, NewFileFromPiecesNeverReplacesAndLeavesNoTemporary) {
  TempDir dir;
  const auto f = dir.path / "archive.zip";
  const auto fill = [](std::string_view text) {
    return [text](int fd) { ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size())); };
  };
  dv::write_new_file(f, fill("first"));
  EXPECT_EQ(dv::read_file(f), "first");
  try {
    dv::write_new_file(f, fill("second"));
    ADD_FAILURE() << "an existing file was replaced";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EEXIST);
  }
  EXPECT_THROW(dv::write_new_file(dir.path / "broken.zip", [](int) { throw std::runtime_error("no more"); }),
               std::runtime_error);
  EXPECT_EQ(dv::read_file(f), "first");
  EXPECT_EQ(entries(dir.path), std::set<std::string>{"archive.zip"});
}

// A status file replaced every second: readers that opened the earlier file keep reading it whole,
// and a file under the temporary name of an earlier version (which a reader may hold) is never
// written into.
TEST(Files, ReplaceKeepsWhatReadersHoldAndLeavesNoTemporary) {
  TempDir dir;
  const auto f = dir.path / "live.json";
  const auto tmp = dir.path / "live.json.tmp";
  const auto read_all = [](int fd) {
    char buf[64];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    return n < 0 ? std::string("(error)") : std::string(buf, static_cast<size_t>(n));
  };
  dv::write_file_replace(f, "first");  // no file yet
  const int first = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(first, 0);
  dv::write_file_atomic(tmp, "left over");
  const int left = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(left, 0);

  dv::write_file_replace(f, "second");
  dv::write_file_replace(f, "third");
  EXPECT_EQ(dv::read_file(f), "third");
  EXPECT_EQ(read_all(first), "first");
  EXPECT_EQ(read_all(left), "left over");
  EXPECT_EQ(entries(dir.path), (std::set<std::string>{"live.json", "live.json.tmp"}));
  EXPECT_EQ(fs::status(f).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  ::close(first);
  ::close(left);
}

// Both ways of replacing a file, written from many threads at once while a reader polls it.
TEST(Files, ParallelReplacesAllSucceedAndReadersSeeWholeFiles) {
  using Write = void (*)(const fs::path&, std::string_view);
  const std::pair<const char*, Write> writes[] = {
      {"atomic", [](const fs::path& f, std::string_view b) { dv::write_file_atomic(f, b); }},
      {"replace", [](const fs::path& f, std::string_view b) { dv::write_file_replace(f, b); }},
  };
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    TempDir dir;
    const auto f = dir.path / "state.json";
    const auto text = [](int t) {
      return std::string(static_cast<size_t>(1000 + 500 * t), static_cast<char>('a' + t));
    };
    write(f, text(0));
    std::atomic<int> left{8}, failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < 40; ++i) try {
            write(f, text(t));
          } catch (const std::system_error&) {
            ++failures;
          }
        --left;
      });
    int torn = 0;
    while (left > 0) {
      const auto got = dv::read_file(f);
      if (got.empty() || got[0] < 'a' || got[0] >= 'a' + 8 || got != text(got[0] - 'a')) ++torn;
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(entries(dir.path), std::set<std::string>{"state.json"});
  }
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

// Both writers of a file, for the tables below.
const struct Writer {
  const char* name;
  void (*write)(const fs::path&, std::string_view);
} kWriters[] = {{"write_file_atomic", [](const fs::path& f, std::string_view b) { dv::write_file_atomic(f, b); }},
                {"write_file_replace", dv::write_file_replace}};

// What a writer killed before its rename leaves ("<name>.XXXXXX.tmp") is removed by the next
// writer of that target once it is old enough to be no writer's; a young one (another writer's,
// in this process or another, about to be renamed), anything of another name, of another target or
// not a regular file stays.
TEST(Files, AWriterRemovesTheStaleTemporariesOfItsOwnTarget) {
  const struct {
    const char* name;
    bool old, folder, removed;
  } planted[] = {
      {"daily.json.Ab3dE9.tmp", true, false, true},    {"daily.json.Zz0000.tmp", true, false, true},
      {"daily.json.Xy7Qr2.tmp", false, false, false},  {"daily.json.tmp", true, false, false},
      {"daily.json.Ab3dE.tmp", true, false, false},    {"daily.json.Ab3_E9.tmp", true, false, false},
      {"daily.json.Ab3dE9.tmp.x", true, false, false}, {"live.json.Ab3dE9.tmp", true, false, false},
      {"xdaily.json.Ab3dE9.tmp", true, false, false},  {"daily.json.Fo1der.tmp", true, true, false},
  };
  for (const auto& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    TempDir dir;
    // A folder per writer: a target is looked after at most every few minutes in a process.
    const fs::path folder = dir.path / writer.name;
    fs::create_directory(folder);
    const auto target = folder / "daily.json";
    std::set<std::string> want{"daily.json"};
    for (const auto& p : planted) {
      const fs::path file = folder / p.name;
      if (p.folder)
        fs::create_directory(file);
      else
        std::ofstream(file) << "left by a killed writer";
      if (p.old) fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
      if (!p.removed) want.insert(p.name);
    }
    writer.write(target, "{}");
    EXPECT_EQ(entries(folder), want);
    EXPECT_EQ(dv::read_file(target), "{}");
  }
}

// A folder planted where the file goes stays there, the write fails, and no temporary (nor the
// folder under a temporary's name) is left.
TEST(Files, AFolderInTheTargetsPlaceFailsTheWriteAndLeavesNothing) {
  for (const auto& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    TempDir dir;
    const auto target = dir.path / "live.json";
    fs::create_directories(target / "inside");
    EXPECT_THROW(writer.write(target, "{}"), std::system_error);
    EXPECT_EQ(entries(dir.path), std::set<std::string>{"live.json"});
    EXPECT_TRUE(fs::is_directory(target / "inside"));
  }
}
