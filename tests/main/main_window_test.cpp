/*
 * Covers the main window's life in the shell: hiding on close, coming forward, toggling, and
 * taking the detail card down with the capsule. The handlers under test are hooked into a
 * HeadlessApp, which records window state and emitted events and moves its timers only through
 * advance(). Command bodies are coroutines, so run() drives them to their end before a test looks
 * at the app.
 */
#include "main/main_window.hpp"

#include "shell/headless/headless_app.hpp"
#include "support/expected.hpp"
#include "support/main_window_context.hpp"

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace {

using namespace dv;
using shell::headless::HeadlessApp;
using namespace std::chrono_literals;

// Just the two hooks these tests need; the commands are called directly through run(), not by
// name.
shell::Handlers handlers() {
  shell::Handlers h;
  h.single_instance = single_instance_callback;
  h.window_event.push_back(on_window_event);
  return h;
}

// Runs a command body to its end, as the dispatcher's task would.
template <class T>
T run(Task<T> task) {
  asio::io_context io;
  // co_spawn only queues the body, so io.run() must come before f.get(), which would otherwise
  // wait forever. A body that throws passes its exception through the future, and get() throws it
  // again in the test.
  auto f = asio::co_spawn(io, std::move(task), asio::use_future);
  io.run();
  return f.get();
}

// Lists the names in the order they were emitted since the app started, and checks on the way that
// none carries a payload.
std::vector<std::string> events(const HeadlessApp& app) {
  std::vector<std::string> out;
  for (const auto& e : app.emissions()) {
    EXPECT_TRUE(e.payload.is_null()) << e.event;
    out.push_back(e.event);
  }
  return out;
}

struct MainWindow : ::testing::Test {
  HeadlessApp app{test::main_window_context(), handlers()};
  void SetUp() override { ASSERT_TRUE(test::succeeded(app.start())); }
};

TEST_F(MainWindow, ClosingItHidesItAndSaysSo) {
  EXPECT_FALSE(app.request_close("main"));
  ASSERT_TRUE(app.window("main"));
  EXPECT_FALSE(app.window("main")->visible);
  EXPECT_EQ(events(app), std::vector<std::string>{"main_window_hidden"});
  EXPECT_EQ(app.exit_code(), std::nullopt);
}

TEST_F(MainWindow, ClosingTheCapsuleTakesTheCardWithIt) {
  app.create_window({.label = "floating"});
  app.create_window({.label = "floating-detail"});
  EXPECT_TRUE(app.request_close("floating"));
  EXPECT_FALSE(app.window("floating"));
  EXPECT_FALSE(app.window("floating-detail"));
  // One event for two closed windows: the card goes silently.
  EXPECT_EQ(events(app), std::vector<std::string>{"floating_closed"});
}

TEST_F(MainWindow, ClosingTheCardAloneIsNotIntercepted) {
  app.create_window({.label = "floating-detail"});
  EXPECT_TRUE(app.request_close("floating-detail"));
  EXPECT_TRUE(events(app).empty());
}

TEST_F(MainWindow, BringingItForwardRestoresFocusesAndKeepsItOnTopFor250ms) {
  app.hide("main");
  app.set_minimized("main", true);
  show_main_window(app);
  // A copy taken at this moment. It does not follow later changes, so the checks after advance()
  // ask the app again.
  auto w = *app.window("main");
  EXPECT_TRUE(w.visible);
  EXPECT_FALSE(w.minimized);
  EXPECT_TRUE(w.focused);
  EXPECT_TRUE(w.always_on_top);
  app.advance(249ms);
  EXPECT_TRUE(app.window("main")->always_on_top);
  app.advance(1ms);
  EXPECT_FALSE(app.window("main")->always_on_top);
}

// The first show at 0 ms would end at 250 and the second, at 200 ms, ends at 450. At 250 the
// window must still be on top, so the first timer may not clear what the second show set.
TEST_F(MainWindow, ASecondBringToFrontIsNotCutShortByTheFirstsTimer) {
  show_main_window(app);
  app.advance(200ms);
  show_main_window(app);
  app.advance(50ms);  // the first show's 250 ms are over
  EXPECT_TRUE(app.window("main")->always_on_top);
  app.advance(200ms);
  EXPECT_FALSE(app.window("main")->always_on_top);
}

TEST_F(MainWindow, ASecondStartOnlyBringsItForward) {
  app.hide("main");
  app.second_start({"--whatever", "x"}, "/somewhere");
  EXPECT_TRUE(app.window("main")->visible);
  EXPECT_TRUE(app.window("main")->always_on_top);
  EXPECT_TRUE(events(app).empty());
}

// Toggle returns the new visibility, not the old one: false after hiding, true after showing.
TEST_F(MainWindow, ToggleAndVisibility) {
  EXPECT_TRUE(run(main_window_visible(app)));
  EXPECT_FALSE(run(main_window_toggle(app)));
  EXPECT_FALSE(app.window("main")->visible);
  EXPECT_FALSE(run(main_window_visible(app)));
  EXPECT_TRUE(run(main_window_toggle(app)));
  EXPECT_TRUE(app.window("main")->visible);
  EXPECT_EQ(events(app), (std::vector<std::string>{"main_window_hidden", "main_window_shown"}));
  // Hides through the shell and not through the toggle, so the event count stays at the two from
  // above.
  app.hide("main");
  run(main_window_show(app));
  EXPECT_TRUE(run(main_window_visible(app)));
  EXPECT_EQ(events(app).size(), 2u);  // show emits nothing
}

TEST(MainWindowMissing, CommandsRejectAndVisibilityIsFalse) {
  // An empty context declares no windows, so there is no main window from the start.
  HeadlessApp app{shell::Context{}, handlers()};
  ASSERT_TRUE(test::succeeded(app.start()));
  // The unary plus turns each lambda into a plain function pointer; two lambdas have different
  // types and could not share one list without it.
  for (auto* body :
       {+[](shell::App& a) { run(main_window_show(a)); }, +[](shell::App& a) { run(main_window_toggle(a)); }}) {
    try {
      body(app);
      ADD_FAILURE() << "no rejection";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "main window not found");
    }
  }
  EXPECT_FALSE(run(main_window_visible(app)));
  show_main_window(app);  // nothing to show: nothing happens
  EXPECT_TRUE(app.emissions().empty());
}

}  // namespace
