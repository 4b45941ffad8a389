/*
 * Covers how the Trae executable is validated, searched for and recognised among running
 * processes. The search gets its drive and program folders as a parameter and the running check
 * gets a process lister, so tests can supply invented ones. Results are compared as variants
 * through outcome_of, which lets one comparison cover either the value or the error text.
 */
#include "trae_observer/trae_exe.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/expected.hpp"
#include "support/observer_sandbox.hpp"
#include "trae_observer/observer_config.hpp"

using namespace dv::trae_observer;
namespace fs = std::filesystem;
using dv::platform::InstallRoots;
using dv::platform::ProcessInfo;

namespace {

using Found = std::variant<fs::path, std::string>;
using Running = std::variant<bool, std::string>;

// Maps each drive letter to a folder below base, such as D to base/D. Nothing is created, so a
// candidate exists only once a test installs an app there.
InstallRoots drives(const fs::path& base) {
  InstallRoots roots;
  for (char letter : {'C', 'D', 'E'}) roots.drives[letter] = base / std::string(1, letter);
  roots.user_programs = base / "local" / "Programs";
  roots.system_programs = base / "pf";
  return roots;
}

}  // namespace

TEST(TraeExe, ThePathMustResolveToARegularFileNamedTraeCn) {
  dv::test::ObserverSandbox box;
  const auto exe = box.install_trae(box.dir.path / "Trae CN");
  // The path passed below goes through this link and a "." component, yet the result must be the
  // real location.
  fs::create_directory_symlink(exe.parent_path(), box.dir.path / "link");
  EXPECT_EQ(dv::test::outcome_of(validate_trae_exe((box.dir.path / "link" / "." / "Trae CN.exe").string())),
            Found(exe));
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"", "找不到 TRAE 主程序，请选择 Trae CN.exe"},
      {(box.dir.path / "missing" / "Trae CN.exe").string(), "找不到 TRAE 主程序，请选择 Trae CN.exe"},
      {box.install_app(box.dir.path / "x" / "Trae.exe").string(), "仅支持合并后的 TRAE 桌面版（Trae CN.exe）"},
  };
  for (const auto& [path, text] : refused)
    EXPECT_EQ(dv::test::outcome_of(validate_trae_exe(path)), Found(text)) << path;
}

TEST(TraeExe, TheSearchTriesTheUsualFoldersInOrder) {
  dv::test::ObserverSandbox box;
  const auto roots = drives(box.dir.path);
  const std::vector<fs::path> expected = {
      box.dir.path / "D" / "Trae CN", box.dir.path / "local" / "Programs" / "Trae CN", box.dir.path / "pf" / "Trae CN",
      box.dir.path / "C" / "Trae CN", box.dir.path / "E" / "Trae CN"};
  EXPECT_EQ(trae_candidate_folders(roots), expected);
  EXPECT_EQ(find_trae_exe(roots), std::nullopt);
  // Installed from the last candidate to an earlier one: E is found while alone, then C must take
  // over because it is tried before E.
  const auto on_e = box.install_trae(box.dir.path / "E" / "Trae CN");
  EXPECT_EQ(find_trae_exe(roots), on_e);
  const auto on_c = box.install_trae(box.dir.path / "C" / "Trae CN");
  EXPECT_EQ(find_trae_exe(roots), on_c);
}

TEST(TraeExe, SavedSettingsNameTheExecutableAndNoFolderIsSearched) {
  dv::test::ObserverSandbox box;
  const auto roots = drives(box.dir.path);
  // D is the first folder a search would try, so getting the saved path back shows that the
  // settings take precedence.
  box.install_trae(box.dir.path / "D" / "Trae CN");
  const auto saved = box.install_trae(box.dir.path / "elsewhere");
  ASSERT_TRUE(dv::test::succeeded(save_observer_config({1, saved.string(), 9222, {}, {}})));
  EXPECT_EQ(find_trae_exe(roots), saved);
}

TEST(TraeExe, TraeRunsWhenAProcessHasItsExecutableName) {
  // The names are captured by value because the returned lister runs after this parameter is gone.
  auto listing = [](std::vector<std::string> names) {
    return [names] {
      std::vector<ProcessInfo> out;
      for (const auto& n : names) out.push_back({1, n, {}});
      return out;
    };
  };
  EXPECT_EQ(dv::test::outcome_of(is_trae_running(listing({"bash", "TRAE cn.EXE"}))), Running(true));
  // Near misses: the whole name must match, so a helper, a missing extension or a prefix does not
  // count.
  EXPECT_EQ(dv::test::outcome_of(is_trae_running(listing({"Trae CN Helper.exe", "Trae CN", "x Trae CN.exe"}))),
            Running(false));
  // A lister that throws must become an error text, neither escaping nor passing for "not
  // running".
  EXPECT_EQ(
      dv::test::outcome_of(is_trae_running([]() -> std::vector<ProcessInfo> { throw std::runtime_error("no /proc"); })),
      Running(std::string("无法检查 TRAE 是否仍在运行")));
}

TEST(TraeExe, TheRealProcessListSeesARunningTrae) {
  dv::test::ObserverSandbox box;
  const auto exe = box.install_trae(box.dir.path / "Trae CN");
  // The false result before the start shows that the later true comes from the app launched in
  // between.
  EXPECT_EQ(dv::test::outcome_of(is_trae_running(box.own_children())), Running(false));
  box.run_app_normally(exe);
  EXPECT_EQ(dv::test::outcome_of(is_trae_running(box.own_children())), Running(true));
}
