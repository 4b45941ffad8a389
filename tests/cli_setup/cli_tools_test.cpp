// The tools' searches and status records, over real folders; the terminal through a recording stand-in.
#include "cli_setup/cli_tools.hpp"
#include "cli_setup/cli_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/expected.hpp"
#include "support/temp_dir.hpp"

namespace dv::cli_setup {
namespace {
using test::error_of;
using test::succeeded;
namespace fs = std::filesystem;

// Builds small shell scripts in a temporary directory and checks which of them the searches pick,
// what the status records then say, and which command line and environment a terminal or npm is
// given. The fixture fills one CliSearch with paths below that directory but creates none of them,
// so a test decides what exists by what it puts there. Most results are compared directly; the
// terminal test runs its scripts for real and reads back the files they leave.
void put_program(const fs::path& file, const std::string& body = "#!/bin/sh\n") {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << body;
  ::chmod(file.c_str(), 0755);
}

// GoogleTest builds a new fixture for each test, so a test may clear parts of search or add
// programs without affecting the next one. The portable Node folder lies below app_data, yet it is
// a field of its own and has to be set separately.
struct CliToolsTest : ::testing::Test {
  test::TempDir dir;
  CliSearch search;
  CliToolsTest() {
    search.path_folders = {dir.path / "path1", dir.path / "path2"};
    search.home = dir.path / "home";
    search.app_data = dir.path / "roaming";
    search.portable_node = dir.path / "roaming" / "com.dorvalink.studio" / "node";
    search.system_folders = {dir.path / "usr-local-bin", dir.path / "usr-bin"};
  }
};

TEST(CliHarnesses, IdsMatchExactly) {
  ASSERT_NE(find_cli_harness("qwen"), nullptr);
  EXPECT_EQ(find_cli_harness("qwen")->package, "@qwen-code/qwen-code");
  // Other case, a space on either side, the empty text and a program that is no harness must all
  // miss, so ids are neither trimmed nor folded.
  for (const char* id : {"Codex", " codex", "codex ", "", "npm"}) EXPECT_EQ(find_cli_harness(id), nullptr) << id;
}

TEST_F(CliToolsTest, TheSearchPathComesFirstThenThePerUserAndSystemFolders) {
  // Programs are added from the last place searched to the first and none is removed, so each new
  // answer beats all the earlier ones. The order proved is path2, .local/bin, .bun/bin, the
  // roaming npm folder, then usr-bin.
  EXPECT_EQ(locate_executable(search, "codex"), std::nullopt);
  put_program(dir.path / "usr-bin" / "codex");
  EXPECT_EQ(locate_executable(search, "codex"), dir.path / "usr-bin" / "codex");
  put_program(dir.path / "roaming" / "npm" / "codex");
  EXPECT_EQ(locate_executable(search, "codex"), dir.path / "roaming" / "npm" / "codex");
  put_program(dir.path / "home" / ".bun" / "bin" / "codex");
  EXPECT_EQ(locate_executable(search, "codex"), dir.path / "home" / ".bun" / "bin" / "codex");
  put_program(dir.path / "home" / ".local" / "bin" / "codex");
  EXPECT_EQ(locate_executable(search, "codex"), dir.path / "home" / ".local" / "bin" / "codex");
  put_program(dir.path / "path2" / "codex");
  EXPECT_EQ(locate_executable(search, "codex"), dir.path / "path2" / "codex");
  // Without a home folder its two places are skipped and the search goes on.
  search.home.reset();
  // The copies in path2, .local/bin and .bun/bin are still on disk, but nothing in search leads to
  // them now, so the roaming npm copy is the next in order.
  search.path_folders.clear();
  EXPECT_EQ(locate_executable(search, "codex"), dir.path / "roaming" / "npm" / "codex");
}

TEST_F(CliToolsTest, OnlyAnExecutableRegularFileCounts) {
  // Folders normally carry execute bits as well, so a check of the mode alone would accept this
  // one.
  fs::create_directories(dir.path / "path1" / "claude");  // a folder of the name
  std::ofstream(dir.path / "path2" / "claude") << "not executable";
  EXPECT_EQ(locate_executable(search, "claude"), std::nullopt);
  put_program(dir.path / "usr-bin" / "claude");
  EXPECT_EQ(locate_executable(search, "claude"), dir.path / "usr-bin" / "claude");
}

TEST_F(CliToolsTest, WithoutNpmEveryRecordSaysSoAndToolsStillCount) {
  put_program(dir.path / "path1" / "qwen");
  const auto records = cli_status_records(search);
  ASSERT_EQ(records.size(), 3u);
  // Comparing the dumped text also fixes the order of the keys and the explicit null for a path
  // that was not found, which a lookup by key would not show.
  EXPECT_EQ(
      records[0].dump(),
      R"({"id":"codex","installed":false,"path":null,"npm_ready":false,"note":"未检测到 Node.js/npm：点安装会自动下载官方便携版 Node"})");
  EXPECT_EQ(records[1]["id"], "claude");
  EXPECT_EQ(records[2]["installed"], true);
  EXPECT_EQ(records[2]["path"], (dir.path / "path1" / "qwen").string());
  EXPECT_EQ(records[2]["note"], records[0]["note"]);
}

TEST_F(CliToolsTest, NpmOnThePathOrInThePrivateNodeMakesEveryRecordReady) {
  // The fallback folders do not count for npm.
  put_program(dir.path / "usr-bin" / "npm");
  // The same folder did supply codex and claude in the tests above; npm is looked up in fewer
  // places than the tools are.
  EXPECT_EQ(locate_npm(search), std::nullopt);
  put_program(*search.portable_node / "bin" / "npm");
  EXPECT_EQ(locate_npm(search), *search.portable_node / "bin" / "npm");
  // The private npm is still there, so this shows that one on the search path wins over it.
  put_program(dir.path / "path2" / "npm");
  EXPECT_EQ(locate_npm(search), dir.path / "path2" / "npm");
  // No tool is installed here: readiness depends on npm alone, and the hint gives way to an empty
  // text, not to null.
  for (const auto& record : cli_status_records(search)) {
    EXPECT_EQ(record["npm_ready"], true);
    EXPECT_EQ(record["note"], "");
  }
}

// The fake terminal records its arguments, then runs what follows "-e" as a terminal does, with the
// user's typing read from a file.
TEST_F(CliToolsTest, TheTerminalRunsTheTableNameAndStaysOpenAfterIt) {
  const auto log = dir.path / "terminal.log";
  const auto screen = dir.path / "screen.txt";
  const auto typed = dir.path / "typed.txt";
  // The interactive shell that follows the tool reads this line as its input. Its output proves
  // that the shell took over, and the end of the file then lets it exit.
  std::ofstream(typed) << "echo still-open\n";
  const auto terminal = dir.path / "terminal";
  // The log gets each argument and then PATH, every one followed by a bar. The shift drops "-e",
  // and exec replaces the script with the remaining command, so the log is complete before the
  // tool starts.
  put_program(terminal, "#!/bin/sh\nprintf '%s|' \"$@\" \"$PATH\" > '" + log.string() + "'\nshift\nexec \"$@\" < '" +
                            typed.string() + "' > '" + screen.string() + "' 2>&1\n");
  put_program(dir.path / "tools" / "claude", "#!/bin/sh\necho tool-ran\n");
  // Only claude has a script in the tools folder, so the qwen case shows what stays on screen when
  // the shell cannot find the tool.
  const platform::EnvironmentAdditions environment = {{"PATH", (dir.path / "tools").string() + ":/usr/bin:/bin"},
                                                      {"SHELL", "/bin/sh"}};
  EXPECT_EQ(error_of(open_cli_terminal(terminal, "Codex", environment)), "未知 harness：Codex");
  // The id is a known one, so the absent terminal is what gets reported.
  EXPECT_EQ(error_of(open_cli_terminal(std::nullopt, "codex")), "No such file or directory (os error 2)");

  struct Case {
    const char* harness;
    const char* shown;  // what the tool left in the window before the shell took over
  };
  for (const auto& c : {Case{"claude", "tool-ran"}, Case{"qwen", "qwen: not found"}}) {
    // Text left by the previous case would end the wait below at once.
    std::filesystem::remove(screen);
    EXPECT_TRUE(succeeded(open_cli_terminal(terminal, c.harness, environment)));
    std::string text;
    // The terminal runs on its own after the call returns, so the screen file is polled, for about
    // 30 seconds at most (3000 waits of 10 ms). Running out of time is reported by the
    // expectations below, with the text seen so far.
    for (int i = 0; i < 3000 && text.find("still-open\n") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::ifstream in(screen);
      text.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_NE(text.find(c.shown), std::string::npos) << c.harness << ": " << text;
    EXPECT_NE(text.find("still-open\n"), std::string::npos) << c.harness << ": the shell did not stay: " << text;
    std::ifstream in(log);
    const std::string args(std::istreambuf_iterator<char>(in), {});
    // The harness name travels as a separate argument that the script reads as "$1", with "sh"
    // filling "$0", so it never becomes part of the script text. The PATH at the end shows that
    // the additions reached the terminal process.
    EXPECT_EQ(args, std::string("-e|/bin/sh|-c|\"$1\"; exec \"${SHELL:-/bin/sh}\" -i|sh|") + c.harness + "|" +
                        (dir.path / "tools").string() + ":/usr/bin:/bin|");
  }
}

TEST_F(CliToolsTest, OnlyThePrivateNpmGetsThePrivateNodeAndAPrefix) {
  const fs::path bin = *search.portable_node / "bin";
  // The folder is configured but still empty, and that alone must not change PATH.
  EXPECT_TRUE(portable_node_environment(search).empty());
  put_program(bin / "node");
  put_program(bin / "npm");
  const auto environment = portable_node_environment(search);
  ASSERT_EQ(environment.size(), 1u);
  EXPECT_EQ(environment[0].first, "PATH");
  // Searching backwards from position 0 is a test for a prefix: the private bin folder comes first
  // and .local/bin second, while whatever follows is left open.
  EXPECT_EQ(environment[0].second.rfind(bin.string() + ":" + (dir.path / "home" / ".local" / "bin").string(), 0), 0u);
  const auto npm = npm_environment(search, bin / "npm");
  ASSERT_EQ(npm.size(), 2u);
  // npm links global programs into the bin folder below its prefix, here .local/bin, which is one
  // of the places locate_executable searches.
  EXPECT_EQ(npm[1],
            (std::pair<std::string, std::string>("npm_config_prefix", (dir.path / "home" / ".local").string())));
  // An npm from elsewhere keeps the user's own settings. No file exists at this path, so the
  // choice rests on the path itself.
  EXPECT_TRUE(npm_environment(search, dir.path / "path1" / "npm").empty());
}

}  // namespace
}  // namespace dv::cli_setup
