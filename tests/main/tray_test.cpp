/*
 * Drives the tray menu through a headless app and checks what each item does to the window, the
 * keyboard link and the program's exit. The fixture starts the app, sets up the tray and then
 * hides the main window, so a visible window afterwards proves that an item brought it back. Both
 * callbacks of the link write to one journal, which makes the order of logging and releasing
 * checkable.
 */
#include "main/tray.hpp"

#include "shell/headless/headless_app.hpp"
#include "support/expected.hpp"

#include <gtest/gtest.h>

namespace {

using namespace dv;
using shell::headless::HeadlessApp;

struct Tray : ::testing::Test {
  std::vector<std::string> journal;  // log lines and releases, in order
  // Both callbacks write to the journal, which is declared first so that it exists before them and
  // outlives them.
  TrayLink link{[this](std::string_view m) { journal.push_back("log " + std::string(m)); },
                [this](shell::App&) { journal.push_back("release"); }};
  HeadlessApp app{[] {
                    shell::Context c;
                    c.windows = {shell::WindowOptions{.label = "main"}};
                    return c;
                  }(),
                  shell::Handlers{}};
  void SetUp() override {
    ASSERT_TRUE(test::succeeded(app.start()));
    // 32 by 32 pixels at four bytes each make the 4096 bytes.
    ASSERT_TRUE(test::succeeded(setup_tray(app, link, shell::Icon{32, 32, std::vector<std::uint8_t>(4096, 7)})));
    app.hide("main");
  }
};

TEST_F(Tray, IconAndMenuAreExact) {
  const auto& t = *app.tray();
  EXPECT_EQ(t.id, "dv-tray");
  EXPECT_EQ(t.tooltip, "Dorvalink Studio");
  // Must equal the id of a menu entry, here the first one.
  EXPECT_EQ(t.secondary_activate_item, "show");
  ASSERT_TRUE(t.icon);
  EXPECT_EQ(t.icon->rgba.size(), 4096u);
  ASSERT_EQ(t.menu.size(), 3u);
  const std::pair<const char*, const char*> expected[] = {
      {"show", "打开客户端"}, {"disconnect", "断开键盘连接"}, {"quit", "退出"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(t.menu[i].id, expected[i].first);
    EXPECT_EQ(t.menu[i].caption, expected[i].second);
  }
}

TEST_F(Tray, ShowBringsTheWindowBack) {
  app.choose_tray_item("show");
  EXPECT_TRUE(app.window("main")->visible);
  EXPECT_TRUE(journal.empty());
}

// The log line comes before the release, and the app keeps running: no exit code is set.
TEST_F(Tray, DisconnectLogsThenReleasesThenShows) {
  app.choose_tray_item("disconnect");
  EXPECT_EQ(journal, (std::vector<std::string>{"log release: 用户主动断开（托盘菜单或退出）", "release"}));
  EXPECT_TRUE(app.window("main")->visible);
  EXPECT_EQ(app.exit_code(), std::nullopt);
}

// Takes the same log and release steps as disconnecting, but ends the app and leaves the window
// hidden.
TEST_F(Tray, QuitLogsReleasesAndExitsWithZeroAtOnce) {
  app.choose_tray_item("quit");
  EXPECT_EQ(journal, (std::vector<std::string>{"log release: 用户主动断开（托盘菜单或退出）", "release"}));
  EXPECT_EQ(app.exit_code(), 0);
  EXPECT_FALSE(app.window("main")->visible);
}

TEST_F(Tray, UnknownItemsDoNothing) {
  // Ids are matched with their case, so "Quit" is not "quit".
  app.choose_tray_item("Quit");
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(app.exit_code(), std::nullopt);
}

}  // namespace
