/*
 * Checks what the status reports and the two sources behind its navigation fields: the settings
 * file and the list of pages that the app serves on its debugging port. Settings count when they
 * have the exact form and name the app found in the install roots; anything else reads as no
 * settings. The app counts as active when a status call finds its main page on the recorded port.
 * Missing pieces turn into false or null fields, not errors.
 */
#include "deepseek_observer/deepseek_status.hpp"
#include "deepseek_observer/navigation_config.hpp"

#include "deepseek_fixture.hpp"
#include "platform/loopback.hpp"
#include "platform/process_spawn.hpp"
#include "support/expected.hpp"

using namespace dv::deepseek_observer;
namespace fs = std::filesystem;
using dv::test::DeepSeekTest;

namespace {

// Replaces the file's whole content and creates its folders first, so tests can write into places
// the sandbox has not made yet.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

TEST(DeepSeekTargets, OnlyTheAppsMainPageOnTheSamePortCounts) {
  // Entries that do not fit are skipped, so a number and another type before the right page do no
  // harm. The page address must match exactly, the socket path must be a page and not the browser,
  // and the port is compared whole: 93331 starts with 9333 but is another port.
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"([{"type":"page","url":"dsh-app://app/","webSocketDebuggerUrl":"ws://127.0.0.1:9333/devtools/page/AB"}])",
       true},
      {R"([7,{"type":"other","url":"dsh-app://app/","webSocketDebuggerUrl":"ws://127.0.0.1:9333/devtools/page/AB"},)"
       R"({"type":"page","url":"dsh-app://app/","webSocketDebuggerUrl":"ws://127.0.0.1:9333/devtools/page/CD"}])",
       true},
      {R"([{"type":"page","url":"dsh-app://app/settings","webSocketDebuggerUrl":"ws://127.0.0.1:9333/devtools/page/AB"}])",
       false},
      {R"([{"type":"page","url":"dsh-app://app/","webSocketDebuggerUrl":"ws://127.0.0.1:9333/devtools/browser/AB"}])",
       false},
      {R"([{"type":"page","url":"dsh-app://app/","webSocketDebuggerUrl":"ws://127.0.0.1:93331/devtools/page/AB"}])",
       false},
      {R"([{"type":"page","url":"dsh-app://app/"}])", false},
      {R"({"type":"page"})", false},
  };
  for (const auto& [list, yes] : cases) EXPECT_EQ(lists_deepseek_main_page(list, 9333), yes) << list;
}

TEST_F(DeepSeekTest, NavigationSettingsCountOnlyInTheirExactFormForTheDetectedApp) {
  const std::string good = R"({"version":1,"exePath":")" + exe.string() + R"(","port":9333,"shortcutPath":""})";
  write(navigation, good);
  EXPECT_EQ(read_navigation_config(host.install_roots), (NavigationConfig{1, exe.string(), 9333, ""}));
  // A real executable with the right name, but outside the install roots, so its settings belong
  // to some other copy.
  const auto copy = dv::test::ObserverSandbox::install_app(box.dir.path / "copy" / "DeepSeek Harness.exe");
  // Each row breaks one rule: 4097 bytes is one over the size limit, then come the version, the
  // port, a missing field, the executable and text after the object.
  const std::vector<std::string> bad = {
      good + std::string(4097 - good.size(), ' '),
      R"({"version":2,"exePath":")" + exe.string() + R"(","port":9333,"shortcutPath":""})",
      R"({"version":1,"exePath":")" + exe.string() + R"(","port":80,"shortcutPath":""})",
      R"({"version":1,"exePath":")" + exe.string() + R"(","port":9333})",
      R"({"version":1,"exePath":")" + copy.string() + R"(","port":9333,"shortcutPath":""})",
      good + "x",
  };
  for (const auto& text : bad) {
    write(navigation, text);
    EXPECT_EQ(read_navigation_config(host.install_roots), std::nullopt) << text;
  }
  // Exactly 4096 bytes still passes, and trailing line feeds are allowed where the x above was
  // not.
  write(navigation, good + std::string(4096 - good.size(), '\n'));
  EXPECT_TRUE(read_navigation_config(host.install_roots));
  write(box.dir.path / "elsewhere.json", good);
  fs::remove(navigation);
  // The content behind the link is valid, so the link itself is what makes reading fail and saving
  // refuse.
  fs::create_symlink(box.dir.path / "elsewhere.json", navigation);
  EXPECT_EQ(read_navigation_config(host.install_roots), std::nullopt);
  EXPECT_EQ(dv::test::error_of(save_navigation_config({1, exe.string(), 9333, ""})),
            "DeepSeek 导航配置路径不是普通文件");
  // The refused save neither replaced the link nor removed it.
  EXPECT_TRUE(fs::is_symlink(navigation));
  fs::remove(navigation);
  EXPECT_TRUE(dv::test::succeeded(save_navigation_config({1, exe.string(), 9333, "/d/x.desktop"})));
  EXPECT_EQ(dv::test::slurp(navigation),
            R"({"version":1,"exePath":")" + exe.string() + R"(","port":9333,"shortcutPath":"/d/x.desktop"})");
}

TEST_F(DeepSeekTest, TheStatusReportsEachFactWithoutEverFailing) {
  // The CLI path is filled in while installed is false: the first tells of the app, the second of
  // the observer.
  EXPECT_EQ(
      to_json(deepseek_status_body(host)).dump(),
      R"({"supported":true,"installed":false,"needsUpdate":false,"navigationShortcutInstalled":false,"navigationActive":false,"cliPath":")" +
          fs::canonical(cli).string() + "\"}");
  // The reverse case, an observer registered in the profile with the app gone from the usual
  // folders.
  fs::remove_all(install);
  make_profile("^1.0.0");
  const auto status = deepseek_status_body(host);
  EXPECT_EQ(status.cli_path, std::nullopt);
  EXPECT_TRUE(status.installed);
  EXPECT_TRUE(status.needs_update);
}

TEST_F(DeepSeekTest, TheAppAnswersOnTheRecordedPortOnlyWhileItRunsWithIt) {
  // The port is free when picked, so the first status call below finds nothing answering on it.
  const auto port = dv::platform::pick_loopback_port().value();
  write(navigation, R"({"version":1,"exePath":")" + exe.string() + R"(","port":)" + std::to_string(port) +
                        R"(,"shortcutPath":")" + link.string() + "\"}");
  EXPECT_FALSE(deepseek_status_body(host).navigation_active);
  // A recorded path is not enough; the file must exist, which the next write provides.
  EXPECT_FALSE(deepseek_status_body(host).navigation_shortcut_installed);
  write(link, "[Desktop Entry]\n");
  EXPECT_TRUE(deepseek_status_body(host).navigation_shortcut_installed);
  const auto started = dv::platform::spawn_detached(exe, {"--remote-debugging-port=" + std::to_string(port)});
  ASSERT_TRUE(started) << started.error();
  box.wait_for_started(1);
  bool active = false;
  // A recorded start does not mean that the port answers yet, so the status is asked again up to
  // 600 times, 50 ms apart, giving about 30 seconds before the test fails.
  for (int i = 0; i < 600 && !active; ++i) {
    active = deepseek_status_body(host).navigation_active;
    if (!active) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(active);
}
