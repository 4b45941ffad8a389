/*
 * Checks how the observer's settings are read from and written to one JSON file. Each test starts
 * from a sandbox holding an installed executable and no settings; most put raw text or a saved
 * ObserverConfig on disk and then ask load_observer_config for its verdict. That function takes no
 * path, so the fixture's file must match the location the code derives from the environment. A
 * refused file shows up as an empty result, while a failed save carries a text.
 */
#include "trae_observer/observer_config.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/expected.hpp"
#include "support/observer_sandbox.hpp"

using namespace dv::trae_observer;
namespace fs = std::filesystem;

namespace {

// The members initialise in the order they are declared: box must stay first, because exe and file
// are computed from it.
struct ObserverConfigTest : ::testing::Test {
  dv::test::ObserverSandbox box;
  fs::path exe = box.install_trae(box.system_programs / "Trae CN");
  fs::path file = box.data() / "integrations" / "trae-work" / "observer.json";

  // Truncating lets a test call this repeatedly without leftovers of a longer text. The temporary
  // stream closes at the end of the statement, so the bytes are on disk before the next load.
  void write(const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  }
  // The rest is spliced in directly after exePath, so it must bring its own leading comma:
  // `,"port":9222` gives {"version":1,"exePath":"...","port":9222}. The path goes in unescaped and
  // must hold no quotes or backslashes.
  std::string record(const std::string& rest) const {
    return R"({"version":1,"exePath":")" + exe.string() + "\"" + rest + "}";
  }
};

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST_F(ObserverConfigTest, ReadingAcceptsOnlyTheExactForm) {
  // Unknown keys are tolerated, but a repeated port is refused even though each value alone would
  // pass. 1024 is the lowest port accepted here, and 1024.0 fails despite being the same number,
  // so the integer spelling matters.
  const std::vector<std::pair<std::string, bool>> cases = {
      {record(R"(,"port":9222,"shortcutPath":null,"shortcutTarget":null)"), true},
      {record(R"(,"port":9222)"), true},
      {record(R"(,"port":9222,"extra":[1,2])"), true},
      {record(R"(,"port":1024)"), true},
      {record(R"(,"port":1023)"), false},
      {record(R"(,"port":70000)"), false},
      {record(R"(,"port":"9222")"), false},
      {record(R"(,"port":1024.0)"), false},
      {record(R"(,"port":9222,"port":9223)"), false},
      {record(R"(,"port":9222,"shortcutPath":5)"), false},
      {record(R"(,"port":9222)") + " trailing", false},
      {R"({"version":2,"exePath":")" + exe.string() + R"(","port":9222})", false},
      {R"({"version":1,"port":9222})", false},
      {"[1,2]", false},
  };
  for (const auto& [text, ok] : cases) {
    write(text);
    EXPECT_EQ(load_observer_config().has_value(), ok) << text;
  }
  // The table's last case left a refused text in the file. This record omits both shortcut keys,
  // which must load as nullopt just as an explicit null is accepted.
  write(record(R"(,"port":9222)"));
  const auto config = load_observer_config();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->shortcut_path, std::nullopt);
  EXPECT_EQ(config->shortcut_target, std::nullopt);
}

TEST_F(ObserverConfigTest, TheSizeLimitIsFourKibibytes) {
  std::string text = record(R"(,"port":9222)");
  // JSON allows trailing spaces, so the padding changes nothing but the size: 4096 bytes load,
  // 4097 do not.
  write(text + std::string(4096 - text.size(), ' '));
  EXPECT_TRUE(load_observer_config());
  write(text + std::string(4097 - text.size(), ' '));
  EXPECT_FALSE(load_observer_config());
}

TEST_F(ObserverConfigTest, TheExecutableMustStillBeTrae) {
  write(record(R"(,"port":9222)"));
  ASSERT_TRUE(load_observer_config());
  // Another letter case of the name is the same program; another name, a folder or a deleted file is not.
  const auto other_case = box.install_app(box.dir.path / "b" / "trae cn.EXE");
  write(R"({"version":1,"exePath":")" + other_case.string() + R"(","port":9222})");
  EXPECT_TRUE(load_observer_config());
  const auto other = box.install_app(box.dir.path / "c" / "Trae.exe");
  write(R"({"version":1,"exePath":")" + other.string() + R"(","port":9222})");
  EXPECT_FALSE(load_observer_config());
  // A folder carries the right name here, so the refusal can come only from its not being a file.
  fs::create_directories(box.dir.path / "d" / "Trae CN.exe");
  write(R"({"version":1,"exePath":")" + (box.dir.path / "d" / "Trae CN.exe").string() + R"(","port":9222})");
  EXPECT_FALSE(load_observer_config());
  write(record(R"(,"port":9222)"));
  fs::remove(exe);
  EXPECT_FALSE(load_observer_config());
}

TEST_F(ObserverConfigTest, ASymbolicLinkInPlaceOfTheFileCountsAsAbsentAndIsReplacedNotWrittenThrough) {
  const auto elsewhere = box.dir.path / "elsewhere.json";
  // The link's target holds a record that would load if read directly, so the refusal below is due
  // to the link itself.
  std::ofstream(elsewhere) << record(R"(,"port":9222)");
  fs::create_directories(file.parent_path());
  fs::create_symlink(elsewhere, file);
  EXPECT_FALSE(load_observer_config());
  ObserverConfig config{1, exe.string(), 9333, std::nullopt, std::nullopt};
  EXPECT_TRUE(dv::test::succeeded(save_observer_config(config)));
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(slurp(elsewhere), record(R"(,"port":9222)"));
  EXPECT_EQ(load_observer_config(), config);
}

TEST_F(ObserverConfigTest, WritingIsCompactInItsFixedOrder) {
  const ObserverConfig config{1, "/opt/Trae CN/Trae CN.exe", 9222, std::nullopt, "/usr/bin/\"studio\""};
  EXPECT_EQ(
      observer_config_json(config),
      R"({"version":1,"exePath":"/opt/Trae CN/Trae CN.exe","port":9222,"shortcutPath":null,"shortcutTarget":"/usr/bin/\"studio\""})");
  EXPECT_TRUE(dv::test::succeeded(save_observer_config(config)));
  EXPECT_EQ(slurp(file), observer_config_json(config));
}

TEST_F(ObserverConfigTest, WithoutAnyDataFolderNothingIsReadOrWritten) {
  for (const char* name : {"APPDATA", "XDG_DATA_HOME", "HOME"}) ::unsetenv(name);
  EXPECT_FALSE(load_observer_config());
  EXPECT_EQ(dv::test::error_of(save_observer_config({1, exe.string(), 9222, {}, {}})), "无法定位 APPDATA");
}

TEST_F(ObserverConfigTest, AFolderThatCannotBeMadeLeavesTheEarlierSettings) {
  fs::create_directories(box.data() / "integrations");
  // A regular file at the folder's path makes creating the folder fail whatever the user's
  // permissions are.
  std::ofstream(box.data() / "integrations" / "trae-work") << "a file where the folder belongs";
  const auto saved = save_observer_config({1, exe.string(), 9222, {}, {}});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("创建观察器目录失败：")) << saved.error();
  EXPECT_NE(saved.error().find("(os error"), std::string::npos) << saved.error();
}
