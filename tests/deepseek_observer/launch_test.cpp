/*
 * Covers starting the app with a debugging port and the desktop link that does the same. Both
 * share the navigation settings, which record the executable, the port and the link's path: the
 * first launch or link picks a port, and later ones reuse it so that an existing link keeps
 * working. Most tests start from an installed observer, because launching and linking are refused
 * without one. Failures are checked for what they leave behind as well as for their text.
 */
#include "deepseek_observer/deepseek_launch.hpp"
#include "deepseek_observer/navigation_config.hpp"

#include "deepseek_fixture.hpp"
#include "platform/desktop_link.hpp"
#include "platform/loopback.hpp"
#include "support/expected.hpp"

#include <boost/asio/ip/tcp.hpp>

using namespace dv::deepseek_observer;
namespace fs = std::filesystem;
using dv::test::DeepSeekTest;

namespace {

// Begins each test with a registered, current observer but no navigation settings, so a settings
// file found later was made by the test itself.
struct Registered : DeepSeekTest {
  void SetUp() override {
    make_profile();
    ok(deepseek_install_body(std::nullopt, host));
  }
  // Returns nothing for a missing or empty file, and otherwise what the parser makes of the text.
  std::optional<NavigationConfig> saved() const {
    const auto text = dv::test::slurp(navigation);
    return text.empty() ? std::nullopt : parse_navigation_config(text);
  }
  // The exact arguments, in order, that both a launch and a link must pass to the app.
  std::vector<std::string> monitored(std::uint16_t port) const {
    return {"--remote-debugging-address=127.0.0.1", "--remote-debugging-port=" + std::to_string(port)};
  }
};

}  // namespace

TEST(ShortcutDetail, TheDetailIsTheReasonsPrintableStartOrAHint) {
  // Control characters are removed without a space in their place, which joins the two lines, and
  // outer blanks are trimmed. The limit is 240 characters, not bytes: 239 x and one three-byte
  // character make 240 characters in 242 bytes, and the rest is cut. A reason with nothing left
  // gives the hint.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"An unrelated shortcut already uses this name", "An unrelated shortcut already uses this name"},
      {"  line one\r\nline two\t ", "line oneline two"},
      {"\n\t\r", "请检查桌面权限或同名快捷方式"},
      {"", "请检查桌面权限或同名快捷方式"},
      {std::string(300, 'x'), std::string(240, 'x')},
      {std::string(239, 'x') + "桌面路径", std::string(239, 'x') + "桌"},
  };
  for (const auto& [reason, detail] : cases) EXPECT_EQ(shortcut_failure_detail(reason), detail) << reason;
}

TEST_F(DeepSeekTest, LaunchAndLinkNeedARegisteredCurrentObserver) {
  make_profile();
  EXPECT_EQ(refused(deepseek_launch_monitored_body(host)), "请先启用 DeepSeek 桌面观察器");
  EXPECT_EQ(refused(deepseek_create_shortcut_body(host)), "请先启用 DeepSeek 桌面观察器");
  // Registers the managed folder without writing its files, which turns the refusal from enabling
  // the observer to updating it.
  make_profile("link:" + plugin_dir.string());
  EXPECT_EQ(refused(deepseek_launch_monitored_body(host)), "请先更新 DeepSeek 桌面观察器");
  EXPECT_TRUE(box.started().empty());
}

TEST_F(Registered, TheFirstLaunchRecordsANewPortAndLaterOnesReuseIt) {
  const auto first = ok(deepseek_launch_monitored_body(host));
  const auto config = saved();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->exe_path, fs::canonical(exe).string());
  // A launch records no link, so this field stays empty until a shortcut is made.
  EXPECT_EQ(config->shortcut_path, "");
  // The app runs as a separate process and records its arguments on its own time; reading them
  // without waiting could find nothing.
  box.wait_for_started(1);
  EXPECT_EQ(box.started().at(0).second, monitored(config->port));
  // Running: refused. Quit and launched again: the same port.
  EXPECT_EQ(refused(deepseek_launch_monitored_body(host)), "请先完全退出 DeepSeek 桌面版，再手动启动监控版");
  // The app must be gone before the second launch, which would otherwise be refused like the one
  // above.
  box.stop_started();
  ok(deepseek_launch_monitored_body(host));
  box.wait_for_started(2);
  EXPECT_EQ(box.started().at(1).second, monitored(config->port));
  EXPECT_EQ(saved(), config);
  (void)first;
}

TEST_F(Registered, ATakenPortIsNotReplacedAndNothingStarts) {
  boost::asio::io_context io;
  // Port 0 lets the system choose a free port, and the open acceptor keeps it taken until the test
  // ends.
  boost::asio::ip::tcp::acceptor holder(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  const auto port = holder.local_endpoint().port();
  ASSERT_TRUE(dv::test::succeeded(save_navigation_config({1, fs::canonical(exe).string(), port, ""})));
  EXPECT_EQ(refused(deepseek_launch_monitored_body(host)), "DeepSeek 监控端口已被其他程序占用，请先退出占用程序");
  EXPECT_TRUE(box.started().empty());
  // The recorded port survives the refusal. A link carries the port in its arguments, so replacing
  // it here would leave such a link pointing at the old one.
  EXPECT_EQ(saved()->port, port);
}

TEST_F(Registered, AnAppThatCannotStartLeavesNoNewNavigationSettings) {
  // Without execute permission the file is still found, so the launch gets through its checks and
  // fails at the start itself.
  fs::permissions(exe, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::remove);
  const auto failure = refused(deepseek_launch_monitored_body(host));
  // Just the fixed beginning is compared, because the reason after it comes from the failed start.
  EXPECT_TRUE(failure.starts_with("启动 DeepSeek 监控版失败：")) << failure;
  EXPECT_FALSE(fs::exists(navigation));
}

TEST_F(Registered, TheLinkStartsTheAppExactlyAsAMonitoredLaunchDoes) {
  const auto status = ok(deepseek_create_shortcut_body(host));
  EXPECT_TRUE(status.navigation_shortcut_installed);
  const auto config = saved();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->shortcut_path, link.string());
  const auto read = dv::platform::read_desktop_link(link);
  ASSERT_EQ(read.presence, dv::platform::LinkPresence::link);
  EXPECT_EQ(read.command.target, fs::canonical(exe));
  // Compared with the same list as a direct launch, so the two ways of starting cannot drift
  // apart.
  EXPECT_EQ(read.command.arguments, monitored(config->port));
  const auto text = dv::test::slurp(link);
  EXPECT_NE(text.find("Comment=通过 Dorvalink 监控版启动 DeepSeek\n"), std::string::npos);
  // Made again with existing settings: the port stays.
  ok(deepseek_create_shortcut_body(host));
  EXPECT_EQ(saved()->port, config->port);
  // Removed: the link goes, the port and executable stay recorded.
  EXPECT_FALSE(ok(deepseek_remove_shortcut_body(host)).navigation_shortcut_installed);
  EXPECT_FALSE(fs::exists(link));
  // Keeping the port means that a link made later, or a monitored launch, continues with the same
  // one.
  EXPECT_EQ(saved(), (NavigationConfig{1, config->exe_path, config->port, ""}));
}

TEST_F(Registered, AnUnrelatedLinkOfThatNameStaysAndNothingIsRecorded) {
  // A valid desktop entry for another program under the name the link would take; it must survive
  // unchanged.
  std::ofstream(link) << "[Desktop Entry]\nType=Application\nExec=/usr/bin/other\n";
  const auto failure = refused(deepseek_create_shortcut_body(host));
  EXPECT_EQ(failure, "无法操作 DeepSeek 快捷方式（退出码 1）：An unrelated shortcut already uses this name");
  EXPECT_EQ(dv::test::slurp(link), "[Desktop Entry]\nType=Application\nExec=/usr/bin/other\n");
  // The settings are not saved when the link cannot be made, so no record claims a link that
  // belongs to something else.
  EXPECT_FALSE(fs::exists(navigation));
}

TEST_F(Registered, ALinkWhoseSettingsCannotBeSavedIsRemovedAgain) {
  // Makes saving fail after the link has been written, the one point where a link could be left
  // without settings.
  fs::create_directories(navigation);  // a folder where the settings belong
  EXPECT_EQ(refused(deepseek_create_shortcut_body(host)), "DeepSeek 导航配置路径不是普通文件");
  EXPECT_FALSE(fs::exists(link));
}

TEST_F(Registered, RemovalLeavesLinksThatAreNoLongerTheProgramsOwn) {
  ok(deepseek_create_shortcut_body(host));
  // Copied now, since the removals below change the file, while the executable and port are needed
  // again to build the next settings.
  const auto config = *saved();
  // Same file name, but it now starts another program, so the recorded path alone must not be
  // enough to delete it.
  dv::platform::write_desktop_link(link, {{"/usr/bin/elsewhere", {}}, "/", "", "x", ""});
  ok(deepseek_remove_shortcut_body(host));
  EXPECT_TRUE(fs::exists(link));
  EXPECT_EQ(saved()->shortcut_path, "");
  // The desktop folder moved since the link was made: nothing is deleted, the record still clears.
  ASSERT_TRUE(dv::test::succeeded(
      save_navigation_config({1, config.exe_path, config.port, (box.dir.path / "Old" / "x.desktop").string()})));
  ok(deepseek_remove_shortcut_body(host));
  EXPECT_EQ(saved()->shortcut_path, "");
}

TEST_F(Registered, UninstallAlsoRemovesTheLinkAndTheNavigationSettings) {
  ok(deepseek_create_shortcut_body(host));
  // Makes sure that the link was there, so that its absence below proves the removal.
  ASSERT_TRUE(fs::exists(link));
  ok(deepseek_uninstall_body(std::nullopt, host));
  EXPECT_FALSE(fs::exists(link));
  EXPECT_FALSE(fs::exists(navigation));
  EXPECT_TRUE(fs::exists(plugin_dir / "index.js"));
}

TEST_F(Registered, AnAppOutsideTheUsualFoldersCanBeInstalledButNotLaunched) {
  const auto moved = dv::test::ObserverSandbox::install_deepseek(box.dir.path / "Apps" / "DeepSeek");
  // The canonical path has to be taken before the folder is removed, because fs::canonical throws
  // for a path that does not exist.
  ASSERT_TRUE(dv::test::succeeded(save_navigation_config({1, fs::canonical(exe).string(), 9444, ""})));
  fs::remove_all(install);
  // A launch takes no CLI path, so it depends on the usual folders and fails once the app is
  // elsewhere, even with settings recorded.
  EXPECT_EQ(refused(deepseek_launch_monitored_body(host)), "未找到 DeepSeek 桌面版内置 CLI");
  EXPECT_EQ(refused(deepseek_create_shortcut_body(host)), "未找到 DeepSeek 桌面版内置 CLI");
  EXPECT_FALSE(deepseek_status_body(host).navigation_shortcut_installed);
  (void)moved;
}
