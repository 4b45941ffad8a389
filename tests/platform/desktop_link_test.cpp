/*
 * Checks desktop entries in a temporary folder: a command written to an entry must read back with
 * the same target and arguments, and foreign content must be told apart from a link. The round
 * trip is also judged by desktop-file-validate, so an entry that only our own reader understands
 * would fail. The last test covers the ownership rule, under which writing and deleting act only
 * on an entry whose command is the caller's own.
 */
#include "platform/desktop_link.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/child_process.hpp"
#include "support/expected.hpp"
#include "support/temp_dir.hpp"

using namespace dv::platform;
using dv::test::error_of;
using dv::test::succeeded;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// desktop-file-validate's verdict: empty when the entry passes without errors or warnings.
std::string validation_complaints(const fs::path& file) {
  const auto run = run_process("/usr/bin/desktop-file-validate", {file.string()});
  if (!run) return "desktop-file-validate: " + run.error();
  const auto& result = *run;
  // Output counts as a complaint even with exit code 0, so a mere warning fails the test.
  return result.exit_code == 0 ? result.out + result.err
                               : "exit " + std::to_string(result.exit_code) + ": " + result.out;
}

// The target serves as the command, as plain text and, through its parent, as a folder, so one
// awkward path exercises several values of the entry at once.
DesktopLink link_to(const fs::path& target, std::vector<std::string> args) {
  return {{target, std::move(args)}, target.parent_path(), target.string(), "Test Link", "启动测试"};
}

}  // namespace

TEST(DesktopLink, AnyPathComesBackAsTheSameArgumentAndTheEntryValidates) {
  dv::test::TempDir dir;
  // Each path holds something that Exec quoting must carry: spaces, quotes, shell expansions,
  // percent signs, which otherwise start field codes such as %f, backslashes, shell operators and
  // non-ASCII text.
  const std::vector<std::string> targets = {
      "/opt/app/plain", "/opt/My Apps/Trae CN.exe", "/opt/a \"quoted\" one/x", "/opt/$HOME/`id`/x",
      "/opt/100%/%f/x", "/opt/back\\slash/x",       "/opt/;&|<>*?#()~'/x",     "/opt/中文 路径/程序",
  };
  for (const auto& target : targets) {
    // The name is the same in each round, so from the second one on the write replaces an existing
    // entry.
    const auto file = desktop_link_path(dir.path, "Link");
    write_desktop_link(file, link_to(target, {"--launch-trae-observer", "--port=9 222", "50%"}));
    EXPECT_EQ(validation_complaints(file), "") << target << "\n" << slurp(file);
    const auto read = read_desktop_link(file);
    ASSERT_EQ(read.presence, LinkPresence::link) << target;
    EXPECT_EQ(read.command.target, fs::path(target));
    EXPECT_EQ(read.command.arguments, (std::vector<std::string>{"--launch-trae-observer", "--port=9 222", "50%"}));
    // Masking leaves the other permission bits out of the comparison; only the owner's execute bit
    // is required.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  }
}

TEST(DesktopLink, TextNoEntryCanCarryIsRefused) {
  dv::test::TempDir dir;
  const auto file = desktop_link_path(dir.path, "Link");
  // Entries are line based: a raw newline would end the value and start a new line of the file.
  EXPECT_THROW(write_desktop_link(file, link_to("/opt/new\nline", {})), std::invalid_argument);
  // The bytes FF and FE never occur in valid UTF-8.
  EXPECT_THROW(write_desktop_link(file, link_to(std::string("/opt/\xff\xfe"), {})), std::invalid_argument);
  // Neither refused write may leave a file behind, not even a partial one.
  EXPECT_FALSE(fs::exists(file));
}

TEST(DesktopLink, ExecValuesOfOtherWritersAreRead) {
  struct Case {
    std::string value;
    // No value means the text is refused, which is different from an empty list.
    std::optional<std::vector<std::string>> args;
  };
  // Two layers of escaping are undone in turn. In the third case four backslashes become two as an
  // entry string and then one inside the Exec quotes, while \\" becomes \" and then a plain quote.
  // A doubled %% yields one percent sign, but a field code such as %f is kept. An open quote, text
  // straight after a closing quote and a blank value are refused.
  const std::vector<Case> cases = {
      {"/usr/bin/app --flag", std::vector<std::string>{"/usr/bin/app", "--flag"}},
      {"\"/opt/My App/app\"  -x\t%%y", std::vector<std::string>{"/opt/My App/app", "-x", "%y"}},
      {R"("/opt/a\\\\b" "q\\"uote")", std::vector<std::string>{"/opt/a\\b", "q\"uote"}},
      {"app %f", std::vector<std::string>{"app", "%f"}},
      {"\"unterminated", std::nullopt},
      {"\"a\"b", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_desktop_exec(c.value), c.args) << c.value;
}

TEST(DesktopLink, ExistingFilesAreLinksOnlyWhenTheyReadAsApplicationEntries) {
  dv::test::TempDir dir;
  const auto file = dir.path / "x.desktop";
  EXPECT_EQ(read_desktop_link(file).presence, LinkPresence::absent);
  // The second case mixes a comment, CRLF line ends and spaces around the equals sign; its later
  // group has an Exec of its own, which must not replace the one from [Desktop Entry].
  const std::vector<std::pair<std::string, LinkPresence>> cases = {
      {"[Desktop Entry]\nType=Application\nExec=/bin/app -a\n", LinkPresence::link},
      {"# note\n[Desktop Entry]\r\nType = Application\r\nExec = /bin/app -a\r\n[Desktop Action x]\nExec=other\n",
       LinkPresence::link},
      {"[Desktop Entry]\nType=Link\nURL=https://example.com\n", LinkPresence::foreign},
      {"[Other]\nType=Application\nExec=/bin/app\n", LinkPresence::foreign},
      {"[Desktop Entry]\nType=Application\n", LinkPresence::foreign},
      {"not a desktop entry at all", LinkPresence::foreign},
  };
  for (const auto& [text, presence] : cases) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // it is read; trunc removes what the previous case left.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    const auto read = read_desktop_link(file);
    EXPECT_EQ(read.presence, presence) << text;
    if (presence == LinkPresence::link) {
      EXPECT_EQ(read.command, (LinkCommand{"/bin/app", {"-a"}}));
    }
  }
  fs::remove(file);
  // A folder of that name is foreign and not absent, so the name does not count as free.
  fs::create_directory(file);
  EXPECT_EQ(read_desktop_link(file).presence, LinkPresence::foreign);
}

TEST(DesktopLink, OwnLinksAreReplacedAndDeletedButNothingElseIs) {
  dv::test::TempDir dir;
  const auto file = desktop_link_path(dir.path / "Desktop", "Monitor");
  const LinkCommand ours{"/opt/app/run", {"--observe"}};
  const DesktopLink link{ours, "/opt/app", "", "Monitor", ""};

  EXPECT_TRUE(succeeded(write_own_desktop_link(file, link, {ours})));  // creates the desktop folder too
  EXPECT_TRUE(succeeded(write_own_desktop_link(file, link, {ours})));  // its own link again

  // Someone else's link of that name, a symbolic link and a folder are left exactly as they are.
  const auto foreign_target = dir.path / "mine.desktop";
  std::ofstream(foreign_target) << "[Desktop Entry]\nType=Application\nExec=/usr/bin/editor\n";
  // copy_file and create_symlink both fail when the destination exists, so the name is cleared
  // before each new occupant.
  fs::remove(file);
  fs::copy_file(foreign_target, file);
  const auto before = slurp(file);
  EXPECT_EQ(error_of(write_own_desktop_link(file, link, {ours})), "An unrelated shortcut already uses this name");
  // Success here does not mean the file is gone: an entry with another command is left alone
  // without an error, which is why the content is compared next.
  EXPECT_TRUE(succeeded(delete_own_desktop_link(file, ours)));
  EXPECT_EQ(slurp(file), before);
  fs::remove(file);
  fs::create_symlink(foreign_target, file);
  EXPECT_EQ(error_of(write_own_desktop_link(file, link, {ours})), "An unrelated shortcut already uses this name");
  // This command is exactly what the linked file holds, so only the check for a symbolic link can
  // keep it from being deleted.
  EXPECT_TRUE(succeeded(delete_own_desktop_link(file, LinkCommand{"/usr/bin/editor", {}})));
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(slurp(foreign_target), before);

  fs::remove(file);
  EXPECT_TRUE(succeeded(write_own_desktop_link(file, link, {ours})));
  // The target matches but the arguments differ, and that is enough to make it someone else's
  // link.
  EXPECT_TRUE(succeeded(delete_own_desktop_link(file, LinkCommand{"/opt/app/run", {"--other"}})));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(succeeded(delete_own_desktop_link(file, ours)));
  EXPECT_FALSE(fs::exists(file));
}
