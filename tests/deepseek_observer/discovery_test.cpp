/*
 * Checks the read-only half of the observer: finding the app's CLI and executable, judging the
 * profile's manifest, comparing the plugin files on disk with the carried ones, and telling
 * whether the app runs. The tests build real folders and files in the sandbox and ask the
 * functions about them. Registration is read from the manifest alone, while being current also
 * depends on the plugin folder, so a correct link with missing files still needs an update.
 */
#include "deepseek_observer/deepseek_discovery.hpp"
#include "deepseek_observer/plugin_files.hpp"
#include "deepseek_observer/profile_state.hpp"

#include "deepseek_fixture.hpp"
#include "support/expected.hpp"

using namespace dv::deepseek_observer;
namespace fs = std::filesystem;
using dv::test::DeepSeekTest;
using Running = std::variant<bool, std::string>;

TEST_F(DeepSeekTest, TheBuiltInCliIsFoundInTheUsualFoldersAndAGivenOneIsChecked) {
  dv::platform::InstallRoots roots{
      box.user_programs, box.system_programs, {{'C', box.dir.path / "C"}, {'D', box.dir.path / "D"}}};
  // The order is the search priority. The D folder stands both first and last: the list is not
  // freed of duplicates.
  EXPECT_EQ(
      deepseek_install_candidates(roots),
      (std::vector<fs::path>{box.dir.path / "D" / "DeepSeek_Harness", install, box.system_programs / "DeepSeek Harness",
                             box.dir.path / "C" / "DeepSeek_Harness", box.dir.path / "D" / "DeepSeek_Harness"}));
  // Of the candidates just the per-user one exists so far, so the search falls through to it. Once
  // the D folder holds an install, it wins because it is listed first.
  EXPECT_EQ(locate_deepseek_cli(roots), fs::canonical(cli));
  const auto on_d = dv::test::ObserverSandbox::install_deepseek(box.dir.path / "D" / "DeepSeek_Harness");
  EXPECT_EQ(locate_deepseek_cli(roots), fs::canonical(on_d));

  using Result = std::variant<fs::path, std::string>;
  // Has the right file name but not the resources/runtime/cli/bin folders above it, as a globally
  // installed CLI would.
  const auto shim = box.dir.path / "global" / "bin" / "dsh.cmd";
  fs::create_directories(shim.parent_path());
  std::ofstream(shim) << "";
  // Has the full folder layout but no executable beside the resources folder, so the check must
  // get past the layout and fail on the executable.
  const auto lonely = box.dir.path / "x" / "resources" / "runtime" / "cli" / "bin" / "dsh.cmd";
  fs::create_directories(lonely.parent_path());
  std::ofstream(lonely) << "";
  // Accepted paths come back in canonical form, so the row with \"..\" gives the same result as
  // the plain one. The empty path is reported like a missing file.
  const std::vector<std::pair<std::string, Result>> cases = {
      {cli.string(), Result(fs::canonical(cli))},
      {(install / "resources" / "runtime" / ".." / "runtime" / "cli" / "bin" / "dsh.cmd").string(),
       Result(fs::canonical(cli))},
      {(box.dir.path / "missing" / "dsh.cmd").string(), Result(std::string("找不到 DeepSeek 桌面版内置 dsh.cmd"))},
      {"", Result(std::string("找不到 DeepSeek 桌面版内置 dsh.cmd"))},
      {shim.string(), Result(std::string("请选择 DeepSeek 桌面版安装目录内的 resources/runtime/cli/bin/dsh.cmd"))},
      {lonely.string(), Result(std::string("未找到同目录的 DeepSeek Harness.exe，请勿使用全局 CLI"))},
  };
  for (const auto& [path, expected] : cases)
    EXPECT_EQ(dv::test::outcome_of(validate_deepseek_cli_path(path)), expected) << path;
  // The executable is derived from the CLI that the search picks, so it follows the D install too.
  // With no roots there is no candidate, and the CLI's error is passed on.
  EXPECT_EQ(dv::test::outcome_of(deepseek_exe_for_cli(roots)),
            Result(fs::canonical(box.dir.path / "D" / "DeepSeek_Harness" / "DeepSeek Harness.exe")));
  EXPECT_EQ(dv::test::outcome_of(deepseek_exe_for_cli({})), Result(std::string("未找到 DeepSeek 桌面版内置 CLI")));
}

TEST_F(DeepSeekTest, TheProfileSaysWhetherTheObserverIsRegisteredManagedAndCurrent) {
  struct Case {
    std::optional<std::string> manifest;  // none: no file
    bool registered, managed, needs_update;
  };
  const std::string dir = plugin_dir.string();
  // Two trailing separators and backslashes throughout: the comparison with the managed folder
  // must see past both.
  std::string backslashed = dir + "//";
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  // Builds a manifest whose sole dependency is the observer, with the given value, which may be
  // null.
  auto entry = [](dv::Json value) {
    return dv::Json{{"dependencies", {{"dorvalink-dsh-desktop-observer", value}}}}.dump();
  };
  std::string upper = dir;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The presence of the key decides registration, so even a null value counts, while broken JSON
  // or a dependencies value that is not an object counts as not registered. Managed needs a link
  // to the plugin folder itself. The managed rows still need an update because no plugin files
  // have been written here.
  const std::vector<Case> cases = {
      {std::nullopt, false, false, false},
      {"{not json", false, false, false},
      {R"({"dependencies":{"other":"1"}})", false, false, false},
      {R"({"dependencies":"dorvalink-dsh-desktop-observer"})", false, false, false},
      {entry("^0.1.0"), true, false, true},
      {entry(nullptr), true, false, true},
      {entry("link:/elsewhere"), true, false, true},
      {entry("link:" + dir), true, true, true},
      {entry("link:" + backslashed), true, true, true},
      {entry("link:" + upper), true, false, true},  // another folder on this file system
  };
  for (const auto& c : cases) {
    // Clears the previous row's manifest; otherwise the row without a file would read the one left
    // before it.
    fs::remove_all(profile);
    if (c.manifest) {
      fs::create_directories(profile);
      std::ofstream(profile / "package.json") << *c.manifest;
    }
    const auto text = c.manifest.value_or("(none)");
    EXPECT_EQ(deepseek_observer_registered(), c.registered) << text;
    EXPECT_EQ(deepseek_observer_from_managed_dir(), c.managed) << text;
    EXPECT_EQ(deepseek_observer_needs_update(), c.needs_update) << text;
  }
}

TEST_F(DeepSeekTest, ManagedFilesAreCurrentOnlyWhileEveryByteMatchesTheCarriedOnes) {
  // The profile must link to the managed folder first, since any other entry needs an update
  // whatever the files hold.
  make_profile("link:" + plugin_dir.string());
  fs::create_directories(plugin_dir);
  for (const auto& file : deepseek_plugin_files())
    std::ofstream(plugin_dir / file.name, std::ios::binary) << file.bytes;
  EXPECT_FALSE(deepseek_observer_needs_update());
  // The line ends of one file turned into LF, a missing file, a link in place of a file.
  auto lf = deepseek_plugin_files()[1].bytes;
  // The text still reads the same, but the bytes differ, and that is enough to make the copy
  // outdated.
  std::erase(lf, '\r');
  std::ofstream(plugin_dir / "package.json", std::ios::binary | std::ios::trunc) << lf;
  EXPECT_TRUE(deepseek_observer_needs_update());
  // Restores the good bytes, so that the next check can fail on the missing file alone.
  std::ofstream(plugin_dir / "package.json", std::ios::binary | std::ios::trunc) << deepseek_plugin_files()[1].bytes;
  fs::remove(plugin_dir / "cordis.patch.yml");
  EXPECT_TRUE(deepseek_observer_needs_update());
  std::ofstream(box.dir.path / "copy.yml", std::ios::binary) << deepseek_plugin_files()[2].bytes;
  // The link leads to identical bytes, so it is the link itself that makes the folder count as
  // outdated.
  fs::create_symlink(box.dir.path / "copy.yml", plugin_dir / "cordis.patch.yml");
  EXPECT_TRUE(deepseek_observer_needs_update());
}

TEST(DeepSeekPlugin, TheCarriedFilesAreTheSourceFilesByteForByte) {
  const fs::path source = fs::path(DV_SOURCE_DIR) / "src" / "deepseek_observer" / "plugin";
  const auto files = deepseek_plugin_files();
  // Stops here on a wrong count, because the lines below index the list. Other tests rely on this
  // order as well, with package.json at 1 and cordis.patch.yml at 2.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].name, "index.js");
  EXPECT_EQ(files[1].name, "package.json");
  EXPECT_EQ(files[2].name, "cordis.patch.yml");
  for (const auto& file : files) {
    EXPECT_EQ(file.bytes, dv::test::slurp(source / file.name)) << file.name;
    // CRLF everywhere, no bare line feed, no byte-order mark.
    for (std::size_t i = 0; i < file.bytes.size(); ++i) {
      if (file.bytes[i] == '\n') {
        // Checking i > 0 first keeps a line feed at the very start from reading before the buffer.
        // The assertion ends the test at the first bare one instead of reporting each.
        ASSERT_TRUE(i > 0 && file.bytes[i - 1] == '\r') << file.name << " at " << i;
      }
    }
    EXPECT_FALSE(file.bytes.starts_with("\xEF\xBB\xBF")) << file.name;
  }
  EXPECT_EQ(files[2].bytes,
            "- insert:\r\n    - id: dorvalink-desktop-observer\r\n      name: dorvalink-dsh-desktop-observer\r\n");
  // Parsing and dumping again leaves whitespace out of the comparison, while names, values and
  // their order still count.
  const auto manifest = dv::Json::parse(files[1].bytes);
  EXPECT_EQ(
      manifest.dump(),
      R"({"name":"dorvalink-dsh-desktop-observer","version":"0.1.0","type":"module","main":"index.js","files":["index.js","cordis.patch.yml"],"dsh":{"bundle":{"patch":"./cordis.patch.yml"}},"license":"MIT","private":true})");
}

TEST_F(DeepSeekTest, TheAppRunsWhenAProcessHasItsExecutableName) {
  EXPECT_EQ(dv::test::outcome_of(deepseek_desktop_running(host.processes)), Running(false));
  box.run_app_normally(exe);
  EXPECT_EQ(dv::test::outcome_of(deepseek_desktop_running(host.processes)), Running(true));
  // Makes a process list with a single entry of the given name, so that the name rule can be
  // tested without starting anything.
  auto named = [](std::string name) {
    return [name] { return std::vector<dv::platform::ProcessInfo>{{7, name, {}}}; };
  };
  // Letter case is ignored, but the whole name must match: a longer name that merely ends in the
  // executable's does not count.
  EXPECT_EQ(dv::test::outcome_of(deepseek_desktop_running(named("DEEPSEEK HARNESS.EXE"))), Running(true));
  EXPECT_EQ(dv::test::outcome_of(deepseek_desktop_running(named("My DeepSeek Harness.exe"))), Running(false));
  // A process list that cannot be read gives an error, not false, so that callers do not take an
  // unknown state for a closed app.
  EXPECT_EQ(dv::test::outcome_of(deepseek_desktop_running(
                []() -> std::vector<dv::platform::ProcessInfo> { throw std::runtime_error("x"); })),
            Running(std::string("无法检查 DeepSeek 是否仍在运行")));
}
