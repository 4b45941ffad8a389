/*
 * Drives install, update and uninstall against a stand-alone CLI script in the sandbox and checks
 * what each leaves behind. An install first makes sure that the app is closed and its profile
 * exists, then backs up the profile, writes the plugin files, runs the CLI and reads the profile
 * again to see whether the observer is there. Two traces show how far a run got: the backup
 * folders and the CLI's record of its arguments. The fake CLI's behaviour is chosen through an
 * environment variable that it inherits.
 */
#include "deepseek_observer/deepseek_install.hpp"
#include "deepseek_observer/plugin_files.hpp"
#include "deepseek_observer/profile_state.hpp"

#include "deepseek_fixture.hpp"
#include "support/expected.hpp"

using namespace dv::deepseek_observer;
namespace fs = std::filesystem;
using dv::test::DeepSeekTest;

namespace {

// Lists the backup folders by name. The names are millisecond stamps of equal length, so sorting
// puts the oldest first. The error code turns a missing root into an empty list instead of an
// exception.
std::vector<fs::path> backups(const dv::test::ObserverSandbox& box) {
  std::vector<fs::path> out;
  const auto root = box.data() / "backups" / "deepseek-desktop";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root, ec)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// Gives one entry per CLI run, each a JSON array of its arguments. Before the first run there is
// no record to read and the list is empty.
std::vector<std::string> cli_runs(const dv::test::ObserverSandbox& box) {
  std::vector<std::string> runs;
  std::ifstream in(box.dsh_record);
  for (std::string line; std::getline(in, line);) runs.push_back(line);
  return runs;
}

}  // namespace

TEST_F(DeepSeekTest, InstallBacksUpWritesThePluginRegistersItAndChecksTheEffect) {
  make_profile();
  // Taken before the install because the CLI rewrites this manifest; the backup must hold the
  // earlier text.
  const auto profile_before = dv::test::slurp(profile / "package.json");
  const auto status = ok(deepseek_install_body(std::nullopt, host));
  EXPECT_TRUE(status.installed);
  EXPECT_FALSE(status.needs_update);
  EXPECT_EQ(cli_runs(box),
            std::vector<std::string>{dv::Json({"plugin", "--profile", "desktop", "add", plugin_dir.string()}).dump()});
  for (const auto& file : deepseek_plugin_files()) EXPECT_EQ(dv::test::slurp(plugin_dir / file.name), file.bytes);
  const auto made = backups(box);
  // The next lines index the list, so a missing backup has to stop the test here.
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(dv::test::slurp(made[0] / "package.json"), profile_before);
  EXPECT_FALSE(fs::exists(made[0] / "cordis.patch.yml"));  // the profile had none yet
  // Installed and current: nothing more happens.
  ok(deepseek_install_body(std::nullopt, host));
  EXPECT_EQ(backups(box).size(), 1u);
  EXPECT_EQ(cli_runs(box).size(), 1u);
}

TEST_F(DeepSeekTest, InstallRefusesBeforeTouchingAnythingWhileTheAppRunsOrBeforeItEverRan) {
  make_profile();
  box.run_app_normally(exe);
  EXPECT_EQ(refused(deepseek_install_body(std::nullopt, host)), "请先完全退出 DeepSeek 桌面版，再启用观察器");
  // Nothing is registered yet, and uninstall would otherwise succeed as having nothing to do; the
  // refusal shows that the running app is checked before that.
  EXPECT_EQ(refused(deepseek_uninstall_body(std::nullopt, host)), "请先完全退出 DeepSeek 桌面版，再停用观察器");
  box.stop_started();
  fs::remove_all(profile);
  EXPECT_EQ(refused(deepseek_install_body(std::nullopt, host)),
            "DeepSeek 桌面版尚未初始化配置；请先启动一次桌面版，再完全退出后重试");
  // Holds for all three refusals together: none got as far as a backup, a plugin file or a CLI
  // run.
  EXPECT_TRUE(backups(box).empty());
  EXPECT_FALSE(fs::exists(plugin_dir));
  EXPECT_TRUE(cli_runs(box).empty());
}

TEST_F(DeepSeekTest, AnOutdatedManagedObserverIsUpdatedWithoutTheCli) {
  make_profile();
  ok(deepseek_install_body(std::nullopt, host));
  // Spoils one managed file while the registration stays intact, the state in which rewriting the
  // files is enough.
  std::ofstream(plugin_dir / "index.js", std::ios::trunc) << "// an older observer\n";
  EXPECT_TRUE(deepseek_status_body(host).needs_update);
  const auto status = ok(deepseek_install_body(std::nullopt, host));
  EXPECT_FALSE(status.needs_update);
  // The update makes its own backup although it skips the CLI, whose record still shows the single
  // run of the first install.
  EXPECT_EQ(backups(box).size(), 2u);
  EXPECT_TRUE(fs::exists(backups(box)[1] / "cordis.patch.yml"));  // the CLI had added one
  EXPECT_EQ(cli_runs(box).size(), 1u);
}

TEST_F(DeepSeekTest, AnObserverRegisteredFromElsewhereIsNeverReplaced) {
  // Covers both ways of being foreign, a link to another folder and a plain version. Each is
  // refused before the backup, so the manifest stays byte for byte as it was.
  for (const std::string dependency : {"link:/somewhere/else", "^0.0.9"}) {
    make_profile(dependency);
    const auto before = dv::test::slurp(profile / "package.json");
    EXPECT_EQ(refused(deepseek_install_body(std::nullopt, host)),
              "观察器不是从 Dorvalink 管理目录安装的；请先停用旧观察器，再重新启用");
    EXPECT_EQ(dv::test::slurp(profile / "package.json"), before);
  }
  EXPECT_TRUE(backups(box).empty());
  EXPECT_FALSE(fs::exists(plugin_dir));
}

TEST_F(DeepSeekTest, ACliThatFailsHangsOrHasNoEffectIsNeverSuccess) {
  make_profile();
  ::setenv("DV_FAKE_DSH_MODE", "fail", 1);
  EXPECT_EQ(refused(deepseek_install_body(std::nullopt, host)),
            "DeepSeek 桌面版插件安装失败（退出码 1）。请确认桌面版已完全退出后重试。");
  // The backup and the plugin files come before the CLI run, so they remain after it fails.
  EXPECT_EQ(backups(box).size(), 1u);
  EXPECT_TRUE(fs::exists(plugin_dir / "index.js"));
  ::setenv("DV_FAKE_DSH_MODE", "noop", 1);
  // Exit code 0 is not taken as success: the profile is read again and still lacks the observer.
  EXPECT_EQ(refused(deepseek_install_body(std::nullopt, host)),
            "CLI 已结束，但 Desktop profile 中未找到观察器；请勿将此状态视为安装成功");
  ::setenv("DV_FAKE_DSH_MODE", "hang", 1);
  // The message gives whole seconds rounded up, so 500 ms is reported as 1 second.
  host.cli_timeout = std::chrono::milliseconds(500);
  EXPECT_EQ(refused(deepseek_install_body(std::nullopt, host)),
            "DeepSeek 桌面版插件安装超时（1 秒内未结束），已终止 CLI。请确认桌面版已完全退出后重试。");
  EXPECT_FALSE(deepseek_observer_registered());
  // One backup for each of the three failed attempts, as none of them left a registered observer
  // that would let the next one stop early.
  EXPECT_EQ(backups(box).size(), 3u);

  ::unsetenv("DV_FAKE_DSH_MODE");
  host.cli_timeout = std::chrono::seconds(20);
  // A working install is needed here so that the failing uninstalls below have something to
  // remove.
  ok(deepseek_install_body(std::nullopt, host));
  ::setenv("DV_FAKE_DSH_MODE", "noop", 1);
  EXPECT_EQ(refused(deepseek_uninstall_body(std::nullopt, host)), "CLI 已结束，但观察器仍在 Desktop profile 中");
  ::setenv("DV_FAKE_DSH_MODE", "fail", 1);
  EXPECT_EQ(refused(deepseek_uninstall_body(std::nullopt, host)),
            "DeepSeek 桌面版插件卸载失败（退出码 1）。请确认桌面版已完全退出后重试。");
  EXPECT_TRUE(deepseek_observer_registered());
}

TEST_F(DeepSeekTest, TheCliIsTheGivenOneUnlessItIsBlank) {
  make_profile();
  // The sandbox does hold a valid CLI in a usual folder, yet a wrong path is refused, not quietly
  // replaced by the one found.
  EXPECT_EQ(refused(deepseek_install_body((box.dir.path / "nope" / "dsh.cmd").string(), host)),
            "找不到 DeepSeek 桌面版内置 dsh.cmd");
  // Installed outside the usual folders: only a given path finds it.
  const auto moved = dv::test::ObserverSandbox::install_deepseek(box.dir.path / "Apps" / "DeepSeek");
  fs::remove_all(install);
  // A path of spaces counts as not given and leads to the search, which now finds nothing.
  EXPECT_EQ(refused(deepseek_install_body("  ", host)), "未找到 DeepSeek 桌面版。请提供内置 dsh.cmd 的完整路径");
  EXPECT_EQ(refused(deepseek_uninstall_body(std::nullopt, host)), "未找到 DeepSeek 桌面版内置 CLI");
  EXPECT_TRUE(ok(deepseek_install_body(moved.string(), host)).installed);
  // The status looks for the CLI in the usual folders and does not remember the given path, so it
  // stays empty even after a successful install.
  EXPECT_EQ(ok(deepseek_install_body(moved.string(), host)).cli_path, std::nullopt);
}

TEST_F(DeepSeekTest, UninstallUnregistersRemovesTheLinkAndNavigationButKeepsThePluginFolder) {
  make_profile();
  EXPECT_FALSE(ok(deepseek_uninstall_body(std::nullopt, host)).installed);  // nothing to do: no backup
  EXPECT_TRUE(backups(box).empty());
  ok(deepseek_install_body(std::nullopt, host));
  const auto status = ok(deepseek_uninstall_body(std::nullopt, host));
  EXPECT_FALSE(status.installed);
  // Removal names the package, whereas adding passes the plugin folder.
  EXPECT_EQ(cli_runs(box).back(),
            dv::Json({"plugin", "--profile", "desktop", "remove", "dorvalink-dsh-desktop-observer"}).dump());
  // One backup from the install and one from the uninstall; the earlier uninstall with nothing
  // registered made none.
  EXPECT_EQ(backups(box).size(), 2u);
  EXPECT_TRUE(fs::exists(plugin_dir / "index.js"));
}

TEST_F(DeepSeekTest, TwoBackupsInTheSameMillisecondGoToTwoFolders) {
  make_profile();
  // Freezes the clock so that both backups ask for the same folder name; the second moves on by
  // one millisecond instead of writing into the first.
  host.now = [] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'000)); };
  EXPECT_TRUE(dv::test::succeeded(backup_deepseek_profile(host)));
  EXPECT_TRUE(dv::test::succeeded(backup_deepseek_profile(host)));
  const auto made = backups(box);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0].filename(), "1700000000000");
  EXPECT_EQ(made[1].filename(), "1700000000001");
}
