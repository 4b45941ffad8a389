/*
 * Exercises the settings file on disk: merging a page's request, resetting, updating through a
 * callback, and reading a damaged or unreachable file. Changes start from what is stored and write
 * the result back, so the checks compare the returned value with a fresh read. Reads fall back to
 * the defaults, whereas saves that cannot be done throw.
 */
#include "floating/floating_config.hpp"
#include "floating_fixture.hpp"

#include <fstream>

#include <thread>

namespace dv::floating {
namespace {

using Config = test::FloatingTest;

FloatingConfig request(std::optional<double> x, std::optional<double> y) {
  FloatingConfig c;
  c.always_on_top = false;
  c.show_tokens = false;
  c.x = x;
  c.y = y;
  c.placement = CapsulePlacement{1, 2, "top"};  // never reaches the file
  return c;
}

TEST_F(Config, MergeTakesTheRequestsSettingsAndKeepsWhatItLeavesOpen) {
  write(R"({"x":40,"y":60,"placement":{"x":1700,"y":30,"edge":"right"}})");
  // The missing x keeps the stored 40, the given y replaces 60 with 5, and the placement stays
  // that of the file.
  const auto merged = merge_floating_config(request(std::nullopt, 5.0));
  EXPECT_FALSE(merged.always_on_top);
  EXPECT_FALSE(merged.show_tokens);
  EXPECT_EQ(merged.x, 40.0);
  EXPECT_EQ(merged.y, 5.0);
  EXPECT_EQ(merged.placement, (CapsulePlacement{1700, 30, "right"}));
  EXPECT_EQ(stored(), merged);

  // A reset clears only the position fields; the switches changed by the merge survive it.
  const auto reset = reset_floating_config();
  EXPECT_FALSE(reset.always_on_top);
  EXPECT_FALSE(reset.x || reset.y || reset.placement);
  EXPECT_EQ(stored(), reset);
}

// One unreadable member discards the whole file, so the valid alwaysOnTop false is lost too. The
// update therefore starts from the defaults and adds only the placement.
TEST_F(Config, ADamagedFileReadsAsTheDefaultsAndTheNextChangeReplacesIt) {
  write("{\"alwaysOnTop\":false,\"clickThrough\":null}");
  EXPECT_EQ(load_floating_config_locked(), FloatingConfig{});
  EXPECT_EQ(text(), "{\"alwaysOnTop\":false,\"clickThrough\":null}") << "reading leaves the file alone";
  update_floating_config([](FloatingConfig& c) { c.placement = CapsulePlacement{10, 20, std::nullopt}; });
  FloatingConfig expected;
  expected.placement = CapsulePlacement{10, 20, std::nullopt};
  EXPECT_EQ(stored(), expected);
  // No temporary file may be left beside the settings after a save.
  EXPECT_FALSE(std::filesystem::exists(file().string() + ".tmp"));
}

TEST_F(Config, WithoutAnApplicationFolderReadsAreDefaultsAndSavesFail) {
  ::unsetenv("APPDATA");
  ::unsetenv("XDG_DATA_HOME");
  const char* home_dir = std::getenv("HOME");
  // Copied before HOME is unset, because the pointer from getenv may no longer be valid
  // afterwards. The environment belongs to the whole process, so the value is put back at the end.
  const std::string saved_home = home_dir ? home_dir : "";
  ::unsetenv("HOME");
  EXPECT_EQ(load_floating_config_locked(), FloatingConfig{});
  try {
    merge_floating_config(FloatingConfig{});
    ADD_FAILURE() << "the save should fail";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No floating configuration directory");
  }
  if (!saved_home.empty()) ::setenv("HOME", saved_home.c_str(), 1);
}

TEST_F(Config, AFailedSaveReportsTheFileSystemsText) {
  const auto blocker = home.path / "a-file";
  // The temporary stream closes at the end of this statement, so the file exists before the save
  // tries to make a folder below it.
  std::ofstream(blocker) << "x";
  ::setenv("APPDATA", blocker.c_str(), 1);  // the application folder would lie below a file
  try {
    reset_floating_config();
    ADD_FAILURE() << "the save should fail";
  } catch (const std::runtime_error& e) {
    // Only the prefix with the path is compared, since the text after it comes from the operating
    // system.
    EXPECT_EQ(std::string(e.what()).rfind("create " + (blocker / "com.dorvalink.studio").string() + ": ", 0), 0u)
        << e.what();
  }
}

// Each thread changes fields that the other leaves alone, so a read and write not held under one
// lock would let one restore the other's old values. After round 200 the file must hold placement
// x 200, x 200, y -200 and collapsed false, as 200 is even.
TEST_F(Config, ConcurrentChangesUnderTheLockAreNeverLost) {
  constexpr int kRounds = 200;
  std::thread placements([] {
    for (int i = 1; i <= kRounds; ++i)
      update_floating_config([i](FloatingConfig& c) { c.placement = CapsulePlacement{double(i), 0, std::nullopt}; });
  });
  std::thread settings([] {
    for (int i = 1; i <= kRounds; ++i) {
      FloatingConfig r;
      r.collapsed = i % 2 == 1;
      r.x = double(i);
      r.y = double(-i);
      merge_floating_config(r);
    }
  });
  placements.join();
  settings.join();
  const auto last = stored();
  ASSERT_TRUE(last.placement);
  EXPECT_EQ(last.placement->x, double(kRounds));
  EXPECT_EQ(last.x, double(kRounds));
  EXPECT_EQ(last.y, double(-kRounds));
  EXPECT_FALSE(last.collapsed);
}

}  // namespace
}  // namespace dv::floating
