/*
 * Checks how the first arguments choose between a normal start, the launcher, an answer on the
 * console and a refusal, and what each of these prints and returns. Most tests call the functions
 * directly, through small wrappers that put the program name in front of the arguments. One test
 * runs the built program as a child process to see the same answers from outside. The launcher
 * tests replace the settings check, the launch and the message box with callbacks that record what
 * happened.
 */
#include "main/startup.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <variant>

#include "platform/child_process.hpp"

namespace {

using namespace dv;

// The program name takes index 0, so a test's first argument lands at index 1 as in a real start.
// No null pointer follows the last argument, so the count alone bounds the array.
StartMode mode_of(std::vector<const char*> args) {
  args.insert(args.begin(), "dorvalink-studio");
  return choose_start_mode(static_cast<int>(args.size()), args.data());
}

// The switch is compared byte for byte and only in first place. Another case, an added "=1", a
// space, a missing letter or a stray byte all give a normal start, as does the switch standing as
// the value of another option.
TEST(Startup, OnlyTheExactSwitchAsFirstArgumentSelectsTheLauncher) {
  EXPECT_EQ(mode_of({"--launch-trae-observer"}), StartMode::launcher);
  EXPECT_EQ(mode_of({"--launch-trae-observer", "--serial-port", "x"}), StartMode::launcher);
  for (std::vector<const char*> normal : std::vector<std::vector<const char*>>{
           {},
           {"--serial-port", "--launch-trae-observer"},
           {"--LAUNCH-TRAE-OBSERVER"},
           {"--launch-trae-observer=1"},
           {"--launch-trae-observer "},
           {" --launch-trae-observer"},
           {"--launch-trae-observe"},
           {"--launch-trae-observer\xff"},
           {"\xc3\x28"},
       })
    EXPECT_EQ(mode_of(normal), StartMode::normal) << (normal.empty() ? "(none)" : normal[0]);
}

// Builds the arguments as mode_of does, but hands them to the stricter reader, which can also
// refuse them.
CommandLine line_of(std::vector<const char*> args) {
  args.insert(args.begin(), "dorvalink-studio");
  return read_command_line(static_cast<int>(args.size()), args.data());
}

// The launcher switch in first place settles the matter, and later arguments are not looked at;
// anywhere else it is refused. Otherwise the first of help and version wins, but an unknown option
// refuses the whole line even after --help. --serial-port takes the next argument whatever it
// looks like, and is refused without one.
TEST(Startup, TheCommandLineAsksForHelpVersionTheProgramOrNothingItKnows) {
  using A = CommandLineAction;
  struct Case {
    std::vector<const char*> args;
    A action;
  } cases[] = {
      {{}, A::normal},
      {{"--serial-port", "/tmp/dv-kbd"}, A::normal},
      {{"--serial-port=/tmp/dv-kbd", "file.txt"}, A::normal},
      {{"--serial-port", "--help"}, A::normal},  // the port's name, not an option
      {{"--launch-trae-observer", "--help"}, A::launcher},
      {{"--serial-port", "x", "--launch-trae-observer"}, A::refused},
      {{"--help"}, A::help},
      {{"--serial-port", "x", "--version"}, A::version},
      {{"--version", "--help"}, A::version},
      {{"--LAUNCH-TRAE-OBSERVER"}, A::refused},
      {{"--launch-trae-observer=1"}, A::refused},
      {{"-h"}, A::refused},
      {{"--help", "--bogus"}, A::refused},
      {{"--serial-port"}, A::refused},
  };
  for (const auto& c : cases) {
    const auto line = line_of(c.args);
    EXPECT_EQ(line.action, c.action) << (c.args.empty() ? "(none)" : c.args[0]) << " " << c.args.size();
    // The refused text is filled exactly when the action is a refusal; answer_command_line needs
    // it to name the option.
    EXPECT_EQ(line.refused.empty(), c.action != A::refused);
  }
}

TEST(Startup, HelpAndVersionPrintAndEndWithZeroARefusalWithTwo) {
  std::ostringstream out, err;
  EXPECT_EQ(answer_command_line(line_of({"--version"}), out, err), 0);
  EXPECT_EQ(out.str(), std::string("dorvalink-studio ") + DV_APP_VERSION + "\n");
  // Emptying the buffer keeps the version text out of the checks on the help text.
  out.str("");
  EXPECT_EQ(answer_command_line(line_of({"--help"}), out, err), 0);
  for (const char* option : {"--serial-port PORT", "--launch-trae-observer", "--help", "--version"})
    EXPECT_NE(out.str().find(option), std::string::npos) << option;
  EXPECT_TRUE(err.str().empty());
  out.str("");
  // A refusal writes to the error stream alone, so the output stream must stay empty here.
  EXPECT_EQ(answer_command_line(line_of({"--bogus"}), out, err), 2);
  EXPECT_EQ(err.str(), "dorvalink-studio: unknown option '--bogus'\nTry 'dorvalink-studio --help'.\n");
  EXPECT_TRUE(out.str().empty());
}

// The program: without a display and beside no running instance, it answers and ends.
TEST(Startup, TheProgramAnswersHelpAndVersionWithoutAWindow) {
  // The printed text is only the expected start of the output. For the refused option it is empty,
  // which matches anything, so that row checks the exit code.
  struct Case {
    const char* arg;
    int code;
    const char* printed;
  } cases[] = {{"--version", 0, "dorvalink-studio " DV_APP_VERSION "\n"},
               {"--help", 0, "Usage: dorvalink-studio"},
               {"--nope", 2, ""}};
  for (const auto& c : cases) {
    platform::RunOptions options;
    // With both display variables empty there is no screen to open a window on, so the answer has
    // to come without one.
    options.environment = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    options.timeout = std::chrono::seconds(60);
    const auto ran = platform::run_process(DV_BINARY_DIR "/src/dorvalink-studio", {c.arg}, options);
    ASSERT_TRUE(ran) << c.arg << ": " << ran.error();
    const auto& r = *ran;
    EXPECT_EQ(r.exit_code, c.code) << c.arg << ": " << r.err;
    EXPECT_EQ(r.out.rfind(c.printed, 0), 0u) << c.arg << ": " << r.out;
  }
}

TEST(Startup, AFolderForSettingsThatCannotBeWrittenIsNamed) {
  // The process id keeps runs at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("dv-startup-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // A plain file cannot hold a folder, so creating one below it fails whatever rights the user
  // has.
  std::ofstream(dir / "a-file") << "";
  const std::vector<std::filesystem::path> fine = {dir / "data" / "DorvalinkStudio", dir / "webview"};
  EXPECT_EQ(unsaved_settings_notice(fine), std::nullopt);
  // The check creates missing folders itself; the test made only their parent.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "webview"));
  // A folder that cannot be made (below a file, as below a read-only home for this user).
  const std::vector<std::filesystem::path> blocked = {dir / "webview", dir / "a-file" / "DorvalinkStudio"};
  const auto notice = unsaved_settings_notice(blocked);
  ASSERT_TRUE(notice);
  // The notice names the folder that failed, not the writable one before it, in Chinese first and
  // then in English. The reason in brackets depends on the system, so the comparison stops at the
  // opening bracket.
  EXPECT_EQ(notice->rfind("设置无法保存：无法写入 " + blocked[1].string() + "（", 0), 0u) << *notice;
  EXPECT_NE(notice->find("Settings cannot be saved: " + blocked[1].string() + " cannot be written ("),
            std::string::npos);
  std::filesystem::remove_all(dir);
}

// Stands in for the launcher's surroundings: saved and launched are the answers to give, launches
// and boxes record the calls. A default launched means success.
struct Launcher {
  bool saved = false;
  Expected<void> launched;
  int launches = 0;
  std::vector<std::pair<std::string, std::string>> boxes;

  int run() {
    return run_launcher_mode(
        {[this] { return saved; },
         [this] {
           ++launches;
           return launched;
         },
         [this](std::string_view caption, std::string_view text) { boxes.emplace_back(caption, text); }});
  }
};

// Without saved settings the launch callback is not reached. The user learns of it from the box
// alone, since the exit code is still 0.
TEST(Startup, LauncherWithoutSavedSettingsSaysSoAndStartsNothing) {
  Launcher l;
  EXPECT_EQ(l.run(), 0);
  EXPECT_EQ(l.launches, 0);
  ASSERT_EQ(l.boxes.size(), 1u);
  EXPECT_EQ(l.boxes[0].first, "TRAE（监控版）");
  EXPECT_EQ(l.boxes[0].second, "TRAE 观察器尚未启用，请先在 Dorvalink 中启用");
}

// The error text reaches the box unchanged, and the failure does not show in the exit code.
TEST(Startup, LauncherShowsALaunchFailureAndStillEndsWithZero) {
  Launcher l{.saved = true,
             .launched = unexpected("请先完全退出 TRAE（包括托盘），再启用观察器；客户端不会强制结束应用")};
  EXPECT_EQ(l.run(), 0);
  EXPECT_EQ(l.launches, 1);
  ASSERT_EQ(l.boxes.size(), 1u);
  EXPECT_EQ(l.boxes[0].second, l.launched.error());
}

TEST(Startup, LauncherSuccessShowsNothing) {
  Launcher l{.saved = true};
  EXPECT_EQ(l.run(), 0);
  EXPECT_EQ(l.launches, 1);
  EXPECT_TRUE(l.boxes.empty());
}

// With no saved settings the box is certain to be called, and its exception must not leave
// run_launcher_mode.
TEST(Startup, AFailingMessageBoxChangesNothing) {
  EXPECT_EQ(run_launcher_mode({[] { return false; }, [] { return Expected<void>(); },
                               [](std::string_view, std::string_view) { throw std::runtime_error("no display"); }}),
            0);
}

}  // namespace
