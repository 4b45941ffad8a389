// The installer download against the local HTTPS host: what lands in the Downloads folder, the
// progress it reports, and that a failed or unverified download leaves nothing behind and never
// replaces an installer already there.
#include "commands/command_failure.hpp"
#include "core/hex.hpp"
#include "core/sha256.hpp"
#include "downloads/installer_download.hpp"
#include "support/download_host.hpp"
#include "support/failure_text.hpp"

#include <sys/resource.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <fstream>
#include <mutex>
#include <thread>

namespace dv::downloads {
namespace {

namespace fs = std::filesystem;
using test::DownloadHost;
using ::testing::StartsWith;

// Runs download_installer against the local host and then looks at three traces: the files in a
// temporary folder, the progress events and the revealed folders. The fixture publishes one
// installer with its digest, and script() then bends how the host delivers it. Success has to
// leave just the finished file, while a failure must leave the folder as it was and reveal
// nothing. The failure texts also tell the stages apart: one prefix for a connection that gave no
// answer, another for a body that broke off.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Installer : public ::testing::Test {
 protected:
  DownloadHost host;
  // Copied from host, which has to be declared before it; in the same way sha needs body to be
  // built first.
  DownloadSettings settings = host.settings();
  test::TempDir downloads;
  std::vector<Json> events;
  std::vector<fs::path> revealed;
  // 300,009 bytes: large enough that the drops, stalls and size limits used below all fall in the
  // middle of the transfer.
  const std::string body = std::string(300'000, 'i') + "installer";
  const std::string sha = hex_lower(sha256(body));

  Installer() {
    settings.reveal_folder = [this](const fs::path& p) { revealed.push_back(p); };
    host.put("Dorvalink/app/windows/v2/DorvalinkStudio Setup.exe", body);
  }

  // The key is made of the platform and the filename under Dorvalink/app/, and the filename may
  // contain folders. Events are added to the list across calls, so a test that downloads twice
  // sees both runs.
  fs::path download(const std::string& platform, const std::string& filename, const std::string& digest) {
    return download_installer(settings, {platform, filename, digest}, downloads.path,
                              [this](const Json& e) { events.push_back(e); });
  }
  std::string failure(const std::string& platform, const std::string& filename, const std::string& digest) {
    return test::failure_text([&] { download(platform, filename, digest); });
  }
  // Nothing but what the test put there.
  std::vector<std::string> files() {
    std::vector<std::string> names;
    // Hidden names are listed too, so a forgotten temporary file, whose name starts with a dot,
    // would show up.
    for (const auto& e : fs::directory_iterator(downloads.path)) names.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted to be comparable.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Installer, AVerifiedInstallerIsSavedUnderItsOwnNameAndItsFolderRevealed) {
  const auto saved = download("windows", "v2/DorvalinkStudio Setup.exe", sha);
  // Only the last part of the filename is used on disk; the folder v2 belongs to the key.
  EXPECT_EQ(saved, downloads.path / "DorvalinkStudio Setup.exe");
  EXPECT_EQ(read(saved), body);
  EXPECT_EQ(files(), std::vector<std::string>{"DorvalinkStudio Setup.exe"});
  EXPECT_EQ(revealed, std::vector<fs::path>{downloads.path});
  ASSERT_FALSE(events.empty());
  // Starting from 0 with a strict comparison also rules out an event before the first byte and two
  // events with the same count.
  std::uint64_t last = 0;
  for (const auto& e : events) {
    EXPECT_EQ(e["total"], body.size());
    EXPECT_EQ(e["filename"], "DorvalinkStudio Setup.exe");
    EXPECT_GT(e["downloaded"].get<std::uint64_t>(), last);
    last = e["downloaded"].get<std::uint64_t>();
  }
  EXPECT_EQ(events.back(), (Json{{"downloaded", body.size()},
                                 {"total", body.size()},
                                 {"percent", 100},
                                 {"filename", "DorvalinkStudio Setup.exe"}}));
}

TEST_F(Installer, TwoDownloadsOfOneNameAtOnceEachSaveTheWholeInstaller) {
  // The first is slow; the second starts while the first is half-way through its temporary file.
  host.script({{"/Dorvalink/app/windows/v2/DorvalinkStudio Setup.exe", {{"chunkBytes", 16384}, {"chunkDelayMs", 20}}}});
  std::mutex m;
  std::condition_variable cv;
  bool halfway = false;
  // Set to a text that is not a success, so a thread that never stored its result cannot pass for
  // one that did.
  std::string first_failure = "not finished";
  std::thread first([&] {
    first_failure = test::failure_text([&] {
      download_installer(settings, {"windows", "v2/DorvalinkStudio Setup.exe", sha}, downloads.path,
                         [&](const Json& e) {
                           // Half of 300,009 is 150,004 in whole numbers, so smaller counts are
                           // ignored. This callback runs during the first download, whose
                           // temporary file is then partly written.
                           if (e["downloaded"].get<std::uint64_t>() < body.size() / 2) return;
                           std::lock_guard lock(m);
                           halfway = true;
                           cv.notify_all();
                         });
    });
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return halfway; });
  }
  const std::string second_failure = test::failure_text([&] {
    download_installer(settings, {"windows", "v2/DorvalinkStudio Setup.exe", sha}, downloads.path, [](const Json&) {});
  });
  // Joining comes before the checks because first_failure is written by the other thread.
  first.join();
  EXPECT_EQ(first_failure, "");
  EXPECT_EQ(second_failure, "");
  EXPECT_EQ(read(downloads.path / "DorvalinkStudio Setup.exe"), body);
  // Neither download may leave its temporary file or remove the one the other still needs.
  EXPECT_EQ(files(), std::vector<std::string>{"DorvalinkStudio Setup.exe"});
}

TEST_F(Installer, WithoutAnAnnouncedLengthTheProgressHasNoTotal) {
  host.script({{"/Dorvalink/app/windows/v2/DorvalinkStudio Setup.exe", {{"length", "none"}}}});
  // The blanks and the line break around the digest are accepted, so a digest copied from a text
  // file works.
  download("windows", "v2/DorvalinkStudio Setup.exe", "  " + sha + "\n");
  ASSERT_FALSE(events.empty());
  for (const auto& e : events) {
    EXPECT_TRUE(e["total"].is_null());
    EXPECT_TRUE(e["percent"].is_null());
  }
  // Without a total the byte count is still kept, and it ends at the full size.
  EXPECT_EQ(events.back()["downloaded"], body.size());
}

TEST_F(Installer, BadArgumentsTouchNeitherTheNetworkNorTheDisk) {
  // Platform names are matched with their letter case, so "Windows" is refused. The long name has
  // 253 + 4 = 257 bytes and fails on its length alone, "exe" lacks the dot of an ending, and
  // sha.substr(2) leaves 62 digits.
  const struct {
    std::string platform, filename, sha256, failure;
  } rows[] = {
      {"Windows", "a.exe", sha, "Unsupported platform"},
      {"ios", "a.exe", sha, "Unsupported platform"},
      {"linux", "../a.exe", sha, "Invalid OSS object key"},
      {"linux", "a/", sha, "Invalid OSS object key"},
      {"linux", std::string(253, 'a') + ".exe", sha, "Invalid OSS object key"},
      {"linux", "a.exe", sha.substr(2), "A valid SHA-256 is required"},
      {"linux", "a.zip", sha, "安装包文件类型不受支持"},
      {"linux", "exe", sha, "安装包文件类型不受支持"},
  };
  for (const auto& row : rows) EXPECT_EQ(failure(row.platform, row.filename, row.sha256), row.failure) << row.filename;
  EXPECT_TRUE(files().empty());
  EXPECT_TRUE(events.empty());
  // Any platform may fetch any accepted type; an upper-case ending is accepted too.
  host.put("Dorvalink/app/windows/Mac.DMG", body);
  EXPECT_EQ(download("windows", "Mac.DMG", sha).filename(), "Mac.DMG");
}

TEST_F(Installer, StatusesOriginsAndOversizeAreRefusedBeforeAnyFileIsMade) {
  // 536870912 bytes are exactly 512 MiB, and the other file announces one byte more. Only five
  // bytes are really sent, so the announced length decides without a large transfer.
  host.script({{"/Dorvalink/app/linux/moved.exe", {{"status", 302}, {"headers", {{"Location", "https://x.test/"}}}}},
               {"/Dorvalink/app/linux/limit.exe", {{"length", 536870912}, {"body", "short"}, {"dropAfter", 5}}},
               {"/Dorvalink/app/linux/over.exe", {{"length", 536870913}, {"body", "short"}}}});
  EXPECT_EQ(failure("linux", "moved.exe", sha), "下载失败：HTTP 302");
  EXPECT_EQ(failure("linux", "missing.exe", sha), "下载失败：HTTP 404");
  EXPECT_EQ(failure("linux", "over.exe", sha), "安装包超过大小限制");
  // Exactly the cap is accepted: the download goes on (and here breaks off).
  EXPECT_THAT(failure("linux", "limit.exe", sha), StartsWith("读取失败："));
  auto unreachable = settings;
  // Sends the host name to port 1 on loopback, where no server is expected, so no response head
  // can arrive.
  unreachable.connect_to = "dl.test:443:127.0.0.1:1";
  settings = unreachable;
  EXPECT_THAT(failure("linux", "limit.exe", sha), StartsWith("连接失败："));
  EXPECT_TRUE(files().empty());
  EXPECT_TRUE(revealed.empty());
}

TEST_F(Installer, AMismatchOrABrokenDownloadLeavesTheOldInstallerAndNoPartialFile) {
  // Stands in for an installer from an earlier download, under the very name the new one would
  // take.
  std::ofstream(downloads.path / "DorvalinkStudio Setup.exe") << "the old installer";
  // Well formed but wrong, so the whole body is downloaded before the mismatch is known. The old
  // file has to survive even then, which means it may be replaced only after the check.
  EXPECT_EQ(failure("windows", "v2/DorvalinkStudio Setup.exe", std::string(64, 'f')),
            "文件校验失败（SHA-256 不一致），请重试");
  host.script({{"/Dorvalink/app/windows/v2/DorvalinkStudio Setup.exe", {{"dropAfter", 100'000}}}});
  EXPECT_THAT(failure("windows", "v2/DorvalinkStudio Setup.exe", sha), StartsWith("读取失败："));
  host.script({{"/Dorvalink/app/windows/v2/DorvalinkStudio Setup.exe", {{"stallAfter", 50'000}, {"stallMs", 20'000}}}});
  // Stays in force for the last case too: 1.5 s runs out before either 20 s stall ends.
  settings.installer_total_timeout = std::chrono::milliseconds(1500);
  EXPECT_THAT(failure("windows", "v2/DorvalinkStudio Setup.exe", sha), StartsWith("读取失败："));
  host.script({{"/Dorvalink/app/windows/v2/DorvalinkStudio Setup.exe", {{"stallBeforeHeadMs", 20'000}}}});
  // The same time limit gives the connection text here because it ran out before the response
  // head, while above it struck within the body.
  EXPECT_THAT(failure("windows", "v2/DorvalinkStudio Setup.exe", sha), StartsWith("连接失败："));
  EXPECT_EQ(files(), std::vector<std::string>{"DorvalinkStudio Setup.exe"});
  EXPECT_EQ(read(downloads.path / "DorvalinkStudio Setup.exe"), "the old installer");
  EXPECT_TRUE(revealed.empty());
}

TEST_F(Installer, ADiskThatFillsUpFailsWithTheSystemsTextAndKeepsNothing) {
  // Exceeding the file size limit raises SIGXFSZ, which by default ends the process. Ignored, the
  // write fails with an error code instead, as it would on a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{}, small{};
  getrlimit(RLIMIT_FSIZE, &old);
  // Only the soft limit is lowered to 64 KiB, below the 300,009 bytes of the body. The hard limit
  // keeps its value, since an ordinary process could not raise it again afterwards.
  small = {64 * 1024, old.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  const auto text = failure("windows", "v2/DorvalinkStudio Setup.exe", sha);
  // Put back before the checks, because the limit holds for every file the process writes.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(text, "File too large (os error 27)");
  EXPECT_TRUE(files().empty());
}

TEST_F(Installer, ALinkLeftAtTheTemporaryNameIsRemovedNotFollowed) {
  test::TempDir elsewhere;
  std::ofstream(elsewhere.path / "victim") << "keep me";
  // The link sits at the name the download would use for its temporary file. Opening it without
  // removing it first would write the installer into the victim.
  fs::create_symlink(elsewhere.path / "victim", downloads.path / ".DorvalinkStudio Setup.exe.download");
  download("windows", "v2/DorvalinkStudio Setup.exe", sha);
  EXPECT_EQ(read(elsewhere.path / "victim"), "keep me");
  EXPECT_EQ(files(), std::vector<std::string>{"DorvalinkStudio Setup.exe"});
}

// One of three is 33.3 percent and gives 33, and seven of five would be 140 but stays at 100. A
// total of 0 means that none is known, so total and percent are null and no division takes place.
TEST(InstallerProgress, PercentIsRoundedDownAndCappedAndAbsentWithoutATotal) {
  EXPECT_EQ(download_progress(1, 3, "a.exe"),
            (Json{{"downloaded", 1}, {"total", 3}, {"percent", 33}, {"filename", "a.exe"}}));
  EXPECT_EQ(download_progress(7, 5, "a.exe")["percent"], 100);
  EXPECT_EQ(download_progress(7, 0, "a.exe"),
            (Json{{"downloaded", 7}, {"total", nullptr}, {"percent", nullptr}, {"filename", "a.exe"}}));
}

}  // namespace
}  // namespace dv::downloads
