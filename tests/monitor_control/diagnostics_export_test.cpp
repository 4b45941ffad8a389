// The diagnostics archive: what it holds (read back with libarchive), what it leaves out, and that
// two exports in one second each get their own archive.
#include "monitor_control/diagnostics_export.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>

#include "core/files.hpp"
#include "core/json.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using dv::Json;

namespace {

// Stands in for the desktop's launcher: it notes each address and reports success, so nothing is
// really opened. The view is copied into a string because it may not outlive the call.
struct RecordingLauncher : dv::platform::UrlLauncher {
  std::vector<std::string> opened;
  dv::Expected<void> open(std::string_view url) override {
    opened.emplace_back(url);
    return {};
  }
};

// The entries of a ZIP file, read from its central directory (as other unpackers read it).
std::map<std::string, std::string> zip_entries(const fs::path& archive) {
  std::map<std::string, std::string> out;
  // The deleter frees the reader on the early return as well.
  std::unique_ptr<struct archive, decltype(&archive_read_free)> zip(archive_read_new(), &archive_read_free);
  // Only the seekable ZIP reader is enabled, so a file without a usable central directory does not
  // open.
  archive_read_support_format_zip_seekable(zip.get());
  if (archive_read_open_filename(zip.get(), archive.c_str(), 65536) != ARCHIVE_OK) {
    ADD_FAILURE() << "not a ZIP file: " << archive;
    return out;
  }
  archive_entry* entry = nullptr;
  while (archive_read_next_header(zip.get(), &entry) == ARCHIVE_OK) {
    // Indexing creates the key even when the entry has no data, so empty files are listed too. The
    // entry object belongs to the reader and must not be freed here.
    std::string& bytes = out[archive_entry_pathname_utf8(entry)];
    char buf[65536];
    for (la_ssize_t n; (n = archive_read_data(zip.get(), buf, sizeof buf)) > 0;)
      bytes.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

class DiagnosticsExport : public ::testing::Test {
 protected:
  // No session bus: the file manager is reached through the launcher.
  void SetUp() override { ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1); }
  // Exports with a chosen time, which decides the archive's name. A failure is recorded with its
  // error text and yields an empty path, so tests that expect an error call the export directly.
  fs::path export_at(std::int64_t epoch) {
    auto result = dv::monitor_control::export_monitor_diagnostics(dir.path, epoch, launcher);
    if (!result) ADD_FAILURE() << result.error();
    return result ? *result : fs::path();
  }
  dv::test::TempDir dir;
  RecordingLauncher launcher;
};

TEST_F(DiagnosticsExport, ArchivesTheFilesWithoutTaskIdsAndTitles) {
  const std::string id = "019b1c2d-0000-7000-8000-000000000001";
  dv::write_file_atomic(dir.path / "monitor.log", "[09:00:00] 已用 codex:// 打开任务页 #1（" + id + "）\n");
  dv::write_file_atomic(dir.path / "harness_mode.txt", "auto");
  // The id is spliced between raw string pieces, once in the thread list and once as a task's id.
  // Of this document only the daily number and the task's project may remain.
  dv::write_file_atomic(dir.path / "daily.json", R"({"daily":5,"threads":[")" + id +
                                                     R"("],"wb_threads":["w1"],"tasks":[{"id":")" + id +
                                                     R"(","title":"Secret plan","project":"engine"}]})");
  dv::write_file_atomic(dir.path / "ble_commands.txt", "K:1\n");

  const fs::path archive = export_at(1765900000);
  EXPECT_EQ(archive, dir.path / "diagnostics" / "dorvalink-monitor-diag-1765900000.zip");
  const auto entries = zip_entries(archive);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : entries) names.push_back(name);
  // The map sorts the names, so the order inside the archive does not matter. Comparing the whole
  // list also proves that no further file got in.
  EXPECT_EQ(names, (std::vector<std::string>{"ble_commands.txt", "daily.json", "harness_mode.txt", "monitor.log",
                                             "system-info.txt"}));
  // In logs an id is shortened to its first eight characters, not removed, so lines about one task
  // can still be matched.
  EXPECT_EQ(entries.at("monitor.log"), "[09:00:00] 已用 codex:// 打开任务页 #1（019b1c2d）\n");
  EXPECT_EQ(entries.at("harness_mode.txt"), "auto");
  const Json daily = Json::parse(entries.at("daily.json"));
  // Dumping the parsed value again gives a compact form, which checks the content apart from the
  // layout. The layout is checked on the raw text below.
  EXPECT_EQ(daily.dump(), R"({"daily":5,"tasks":[{"project":"engine"}]})");
  EXPECT_NE(entries.at("daily.json").find("\n  \"daily\": 5"), std::string::npos);  // two spaces a level
  // Searching backwards from position 0 can only match at the very start, so this is a prefix test
  // and the lines that follow are left open.
  EXPECT_EQ(
      entries.at("system-info.txt")
          .rfind("Dorvalink monitor diagnostics\ngenerated_epoch: 1765900000\nmonitor_dir: " + dir.path.string() + "\n",
                 0),
      0u);
  // The folder is opened, not the archive, and exactly once.
  EXPECT_EQ(launcher.opened, std::vector<std::string>{(dir.path / "diagnostics").string()});
  // The staging folder must be gone once the archive is written.
  EXPECT_FALSE(fs::exists(dir.path / "diagnostics" / "stage-1765900000"));
}

TEST_F(DiagnosticsExport, BrokenDailyJsonIsLeftOutAndTwoExportsInOneSecondDoNotCollide) {
  // The document is cut off in its list, so it cannot be parsed. The export must still succeed,
  // without this file.
  dv::write_file_atomic(dir.path / "daily.json", "{\"threads\": [");
  const fs::path first = export_at(7);
  const fs::path second = export_at(7);
  EXPECT_EQ(first.filename(), "dorvalink-monitor-diag-7.zip");
  EXPECT_EQ(second.filename(), "dorvalink-monitor-diag-7-2.zip");
  // Both archives are read after the second export, so this also shows that the first was not
  // damaged by it.
  for (const auto& archive : {first, second}) {
    const auto entries = zip_entries(archive);
    ASSERT_EQ(entries.size(), 1u) << archive;
    EXPECT_TRUE(entries.count("system-info.txt"));
  }
}

TEST_F(DiagnosticsExport, ListDailyJsonIsKeptAndDeepOrNonJsonInputIsNeverDumped) {
  // The "threads" key stays here because it sits inside a list element. In the archive test it is
  // dropped from the top-level object.
  EXPECT_EQ(dv::monitor_control::archived_daily_json(R"([1,{"threads":2}])"),
            "[\n  1,\n  {\n    \"threads\": 2\n  }\n]");
  // This is well-formed JSON, 50000 lists deep, and still gives no text: the depth alone rules it
  // out.
  EXPECT_EQ(dv::monitor_control::archived_daily_json(std::string(50000, '[') + std::string(50000, ']')), std::nullopt);
  EXPECT_EQ(dv::monitor_control::archived_daily_json("not json"), std::nullopt);
}

// The logs are never trimmed: one past any read cap goes into the archive whole, ids cut.
TEST_F(DiagnosticsExport, ALogOfAnySizeIsArchivedWhole) {
  const std::string id = "019b1c2d-0000-7000-8000-000000000001";
  std::string log, archived;
  // Runs until the log is past 65 MiB (65 × 1,048,576 = 68,157,440 bytes). The running number
  // makes each line unique, so a lost, repeated or swapped block shows up.
  for (int i = 0; log.size() <= (65u << 20); ++i) {
    const std::string n = std::to_string(i);
    log += "[" + n + "] 打开任务 " + id + "\n";
    archived += "[" + n + "] 打开任务 " + id.substr(0, 8) + "\n";
  }
  // The temporary stream is closed at the end of the statement, so the log is completely on disk
  // before the export reads it.
  std::ofstream(dir.path / "monitor.log", std::ios::binary) << log;
  log.clear();
  const auto entries = zip_entries(export_at(3));
  ASSERT_TRUE(entries.count("monitor.log"));
  EXPECT_EQ(entries.at("monitor.log").size(), archived.size());
  // A plain comparison is used because EXPECT_EQ would print both texts, tens of megabytes, on a
  // mismatch. The size check above gives a readable hint first.
  EXPECT_TRUE(entries.at("monitor.log") == archived);
}

TEST_F(DiagnosticsExport, ALogThatIsNoRegularFileIsLeftOutAtOnce) {
  dv::write_file_atomic(dir.path / "elsewhere.log", "another file\n");
  // The link leads to a readable regular file, so it is left out for being a link, not because
  // reading fails.
  fs::create_symlink(dir.path / "elsewhere.log", dir.path / "monitor.log");
  // A plain open of a FIFO for reading waits until somebody writes to it. Nobody does here, so an
  // export that opened it that way would hang.
  ASSERT_EQ(::mkfifo((dir.path / "monitor.err.log").c_str(), 0600), 0);
  const auto entries = zip_entries(export_at(4));
  EXPECT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries.count("system-info.txt"));
}

// Feeds each text in three pieces, for each pair of cut points, and expects the same result as
// from the whole text. The stream therefore has to hold back a tail that may be the start of an id
// until more text or the final call settles it. The 40 characters of the first text alone give 41
// × 42 / 2 = 861 pairs, including empty pieces.
TEST(ArchivedLogStream, PiecesCutAnywhereGiveTheWholeTextsArchivedForm) {
  const std::string id = "019B1C2D-aaaa-7000-8000-00000000000f";
  // The texts cover two ids glued together, ids touching a letter, digit or dash, and one that is
  // a character short of the full 36.
  for (const std::string& text : {"a " + id + " b", id + id, "x" + id, id + "0", "-" + id + "\n" + id, "f" + id,
                                  id.substr(0, 35), std::string("no id at all")}) {
    const std::string whole = dv::monitor_control::archived_log(text);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      for (std::size_t second = cut; second <= text.size(); ++second) {
        // A stream carries text over between calls, so each pair of cuts needs a new one.
        dv::monitor_control::ArchivedLogStream stream;
        std::string out = stream.feed(std::string_view(text).substr(0, cut), false);
        out += stream.feed(std::string_view(text).substr(cut, second - cut), false);
        out += stream.feed(std::string_view(text).substr(second), true);
        EXPECT_EQ(out, whole) << text << " cut at " << cut << " and " << second;
      }
    }
  }
  // The loop only shows that both ways agree; these two lines fix what the result must be. Upper
  // case is recognised and kept.
  EXPECT_EQ(dv::monitor_control::archived_log("a " + id + " b"), "a 019B1C2D b");
  EXPECT_EQ(dv::monitor_control::archived_log("f" + id), "f" + id);  // glued to more digits: not an id
}

TEST_F(DiagnosticsExport, AnUncreatableFolderFailsWithTheSystemText) {
  // A regular file occupies the name the export needs for its folder, so creating the folder fails
  // whatever rights the user has.
  dv::write_file_atomic(dir.path / "diagnostics", "a file in the way");
  auto result = dv::monitor_control::export_monitor_diagnostics(dir.path, 1, launcher);
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  // After a failure no folder may be opened.
  EXPECT_TRUE(launcher.opened.empty());
}

}  // namespace
