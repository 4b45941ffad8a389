#include "main/startup.hpp"

#include <gtest/gtest.h>

namespace {

using namespace dv;

StartMode mode_of(std::vector<const char*> args) {
  args.insert(args.begin(), "dorvalink-studio");
  return choose_start_mode(static_cast<int>(args.size()), args.data());
}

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

TEST(Startup, LauncherWithoutSavedSettingsSaysSoAndStartsNothing) {
  Launcher l;
  EXPECT_EQ(l.run(), 0);
  EXPECT_EQ(l.launches, 0);
  ASSERT_EQ(l.boxes.size(), 1u);
  EXPECT_EQ(l.boxes[0].first, "TRAE（监控版）");
  EXPECT_EQ(l.boxes[0].second, "TRAE 观察器尚未启用，请先在 Dorvalink 中启用");
}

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

TEST(Startup, AFailingMessageBoxChangesNothing) {
  EXPECT_EQ(run_launcher_mode({[] { return false; }, [] { return Expected<void>(); },
                               [](std::string_view, std::string_view) { throw std::runtime_error("no display"); }}),
            0);
}

}  // namespace
