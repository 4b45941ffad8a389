/*
 * Checks the life of the desktop link that starts this program in its launcher mode: making it,
 * recognising it later, removing it, and uninstalling the observer along with it. Each operation
 * is a body that takes the host; two helpers run it and unwrap the outcome into a status or an
 * error text. What happens to a link depends on two records, the file on the desktop and the path
 * and target in the saved settings. The tests write either one directly to make them agree or
 * differ, then look at both afterwards.
 */
#include "trae_observer/trae_shortcut.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/desktop_link.hpp"
#include "platform/process_arguments.hpp"
#include "support/expected.hpp"
#include "support/observer_sandbox.hpp"

using namespace dv::trae_observer;
namespace fs = std::filesystem;
using dv::platform::LinkPresence;

namespace {

// Reads the raw bytes so that before and after can be compared exactly; a missing file gives an
// empty string.
std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Foreign contents and a symlink are refused with this same text, so the message alone does not
// tell the cases apart and the tests also look at the link.
const std::string kLinkFailed = "无法操作桌面快捷方式：请检查桌面权限，或是否已有同名的其他快捷方式";

struct TraeShortcutTest : ::testing::Test {
  dv::test::ObserverSandbox box;
  // No install roots are set here: the executable comes from the settings that enable saves.
  TraeHost host = [] {
    TraeHost h;
    h.processes = dv::test::ObserverSandbox::own_children();
    return h;
  }();
  fs::path exe = box.install_trae(box.dir.path / "Trae CN");
  fs::path link = box.desktop / "TRAE Dorvalink Monitor.desktop";
  // The running test binary is "this program" here, so links must point at it.
  std::string self = dv::platform::own_executable()->string();

  // Writes the whole record, so a call without arguments also clears the shortcut fields. It has
  // to return void because ASSERT_TRUE leaves the function with a plain return.
  void enable(std::optional<std::string> path = {}, std::optional<std::string> target = {}) {
    ASSERT_TRUE(dv::test::succeeded(save_observer_config({1, exe.string(), 9222, std::move(path), std::move(target)})));
  }
  template <class Body>
  TraeObserverStatus ok(Body body) {
    // The body only makes the task; outcome_of runs it to its end and turns an error into text.
    auto outcome = dv::test::outcome_of(body(host));
    if (auto* failure = std::get_if<std::string>(&outcome)) ADD_FAILURE() << *failure;
    return std::get_if<TraeObserverStatus>(&outcome) ? std::get<TraeObserverStatus>(outcome) : TraeObserverStatus{};
  }
  template <class Body>
  std::string refused(Body body) {
    auto outcome = dv::test::outcome_of(body(host));
    EXPECT_TRUE(std::holds_alternative<std::string>(outcome));
    return std::get_if<std::string>(&outcome) ? std::get<std::string>(outcome) : "";
  }
};

}  // namespace

TEST_F(TraeShortcutTest, TheLinkStartsThisProgramInItsLauncherModeAndIsRecorded) {
  enable();
  EXPECT_FALSE(trae_observer_status_task(host).shortcut_installed);
  EXPECT_TRUE(ok(trae_create_shortcut_body).shortcut_installed);
  const auto read = dv::platform::read_desktop_link(link);
  ASSERT_EQ(read.presence, LinkPresence::link);
  EXPECT_EQ(read.command.target, fs::path(self));
  EXPECT_EQ(read.command.arguments, std::vector<std::string>{"--launch-trae-observer"});
  const auto text = slurp(link);
  // The trailing newline in each searched text pins the end of the value, so a longer path would
  // not match. The working folder is this program's, while the icon is taken from TRAE.
  EXPECT_NE(text.find("Path=" + fs::path(self).parent_path().string() + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Icon=" + exe.string() + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Comment=通过 Dorvalink 启动 TRAE 监控版\n"), std::string::npos) << text;
  const auto config = load_observer_config();
  EXPECT_EQ(config->shortcut_path, link.string());
  EXPECT_EQ(config->shortcut_target, self);
  // Again: its own link is simply rewritten.
  EXPECT_TRUE(ok(trae_create_shortcut_body).shortcut_installed);
}

TEST_F(TraeShortcutTest, AnUnrelatedLinkOfTheSameNameIsNeverTouched) {
  enable();
  // The launcher argument alone does not make a link ours when the target is another program. The
  // second link below is the reverse, this program with another argument, and is refused too.
  std::ofstream(link) << "[Desktop Entry]\nType=Application\nName=Mine\nExec=/usr/bin/other --launch-trae-observer\n";
  const auto mine = slurp(link);
  EXPECT_EQ(refused(trae_create_shortcut_body), kLinkFailed);
  EXPECT_EQ(slurp(link), mine);
  fs::remove(link);
  std::ofstream(link) << "[Desktop Entry]\nType=Application\nExec=\"" + self + "\" --other\n";
  EXPECT_EQ(refused(trae_create_shortcut_body), kLinkFailed);
  fs::remove(link);
  // The symlink dangles, so a check that follows it would find nothing there, and writing through
  // it would create a file somewhere else. The link itself has to be examined.
  fs::create_symlink(box.dir.path / "somewhere.desktop", link);
  EXPECT_EQ(refused(trae_create_shortcut_body), kLinkFailed);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(load_observer_config()->shortcut_path, std::nullopt);
}

TEST_F(TraeShortcutTest, AfterTheProgramMovedTheOldLinkIsNoLongerOursUntilItIsMadeAgain) {
  const std::string old_program = "/old/place/dorvalink-studio";
  dv::platform::write_desktop_link(link, {{old_program, {"--launch-trae-observer"}}, "/old/place", "", "x", ""});
  // File and record agree with each other but name the old program. The status compares with the
  // running one and says not installed, yet the link may be overwritten because the record shows
  // it was made here; the unrelated link above had no such record.
  enable(link.string(), old_program);
  EXPECT_FALSE(trae_observer_status_task(host).shortcut_installed);
  EXPECT_TRUE(ok(trae_create_shortcut_body).shortcut_installed);
  EXPECT_EQ(dv::platform::read_desktop_link(link).command.target, fs::path(self));
}

TEST_F(TraeShortcutTest, RemovalDeletesOnlyTheProgramsOwnLinkAndAlwaysClearsTheRecord) {
  EXPECT_EQ(refused(trae_remove_shortcut_body), "未安装 TRAE 观察器");
  EXPECT_EQ(refused(trae_create_shortcut_body), "请先启用 TRAE 观察器");
  enable();
  ok(trae_create_shortcut_body);
  EXPECT_FALSE(ok(trae_remove_shortcut_body).shortcut_installed);
  EXPECT_FALSE(fs::exists(link));
  EXPECT_EQ(load_observer_config()->shortcut_target, std::nullopt);

  // Deleted by hand, the desktop moved, or repointed by the user: nothing is deleted, the record clears.
  enable(link.string(), self);
  // The link was already removed above, so the record points at a missing file; removal still
  // succeeds.
  ok(trae_remove_shortcut_body);
  enable((box.dir.path / "Old Desktop" / "TRAE Dorvalink Monitor.desktop").string(), self);
  ok(trae_create_shortcut_body);
  // Creating the link has just recorded its real path. The old desktop's path is put back so that
  // removal sees a record that does not match the existing link.
  enable((box.dir.path / "Old Desktop" / "TRAE Dorvalink Monitor.desktop").string(), self);
  ok(trae_remove_shortcut_body);
  // It survives although it starts this program, since the recorded path is a different one.
  EXPECT_TRUE(fs::exists(link));
  EXPECT_EQ(load_observer_config()->shortcut_path, std::nullopt);
  // Here the path matches but the file's target does not: what the link says now outweighs what
  // was recorded.
  dv::platform::write_desktop_link(link, {{"/usr/bin/elsewhere", {"--launch-trae-observer"}}, "/", "", "x", ""});
  enable(link.string(), self);
  ok(trae_remove_shortcut_body);
  EXPECT_EQ(dv::platform::read_desktop_link(link).command.target, fs::path("/usr/bin/elsewhere"));
}

TEST_F(TraeShortcutTest, UninstallRefusesWhileTraeRunsThenRemovesLinkAndSettings) {
  enable();
  ok(trae_create_shortcut_body);
  const auto file = box.data() / "integrations" / "trae-work" / "observer.json";
  const auto before = slurp(file);
  box.run_app_normally(exe);
  EXPECT_EQ(refused(trae_uninstall_body), "请先完全退出 TRAE（包括托盘），再停用观察器并关闭调试端口");
  // The refusal comes before any deletion, so settings and link are both still whole and the user
  // can quit TRAE and try again.
  EXPECT_EQ(slurp(file), before);
  EXPECT_TRUE(fs::exists(link));
  box.stop_started();
  const auto status = ok(trae_uninstall_body);
  EXPECT_FALSE(status.installed);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(link));
  // Only the settings file goes; its folder stays.
  EXPECT_TRUE(fs::is_directory(file.parent_path()));
}

TEST_F(TraeShortcutTest, UninstallOfSettingsWhoseTraeIsGoneDeletesThemButLeavesTheirLink) {
  enable();
  ok(trae_create_shortcut_body);
  // With the executable gone, uninstalling still clears the settings, so a user who deleted TRAE
  // first is not stuck with them.
  fs::remove(exe);
  const auto status = ok(trae_uninstall_body);
  EXPECT_FALSE(status.installed);
  EXPECT_FALSE(fs::exists(box.data() / "integrations" / "trae-work" / "observer.json"));
  EXPECT_TRUE(fs::exists(link));
}
