/*
 * Follows a close of the main window when no tray host is there to hide it to. A page that listens
 * for the close event is asked first, and the close is held back until it answers, the bound runs
 * out or a second close arrives. The page's side is played by app.call() with the JSON a real page
 * would send, and time moves only through app.advance(). request_close() returns true when the
 * close goes through and false when it is held back or turned into a hide.
 */
#include "main/close_guard.hpp"

#include "main/app_handlers.hpp"
#include "main/main_window.hpp"
#include "shell/headless/headless_app.hpp"
#include "support/expected.hpp"
#include "support/main_window_context.hpp"

#include <gtest/gtest.h>

namespace {

using namespace dv;
using shell::headless::HeadlessApp;
using namespace std::chrono_literals;

// The program's own handlers, so that the page's answer goes through the IPC router and the command
// table as it does in the desktop program. No tray host: closing the main window would end it.
struct CloseWithoutTray : ::testing::Test {
  // The runtime and the connection must stay declared before app: members are built in this order,
  // and app's handlers are made from both.
  Runtime runtime{1, 1};
  transport::ActiveConnection connection;
  HeadlessApp app{test::main_window_context(), app_handlers(runtime, connection)};

  void SetUp() override {
    ASSERT_TRUE(test::succeeded(app.start()));
    app.set_tray_available(false);
  }

  void page_listens() {
    auto r = app.call("main", R"({"cmd":"event.listen","args":{"event":"main_window_close_requested"}})");
    ASSERT_TRUE(r && r->ok);
  }
  // The word is pasted into the JSON unescaped, so it must hold no quotes or backslashes.
  std::optional<shell::headless::Settled> answer(std::string_view what) {
    return app.call("main", R"({"cmd":"main_window_close_answer","args":{"answer":")" + std::string(what) + R"("}})");
  }
  // Pumps first so that queued events reach the page. The count covers every delivery the app has
  // recorded, so a second question gives 2, not 1.
  int asked() {
    app.pump();
    int n = 0;
    for (const auto& d : app.deliveries()) n += d.window == "main" && d.event == "main_window_close_requested";
    return n;
  }
  // The close is held back: the window stays open and shown, and the program runs on.
  void held() {
    ASSERT_TRUE(app.window("main"));
    EXPECT_TRUE(app.window("main")->visible);
    EXPECT_EQ(app.exit_code(), std::nullopt);
  }
};

TEST_F(CloseWithoutTray, APageThatDoesNotListenDoesNotHoldItOpen) {
  EXPECT_TRUE(app.request_close("main"));
  EXPECT_EQ(app.exit_code(), 0);
  EXPECT_TRUE(app.emissions().empty());
}

TEST_F(CloseWithoutTray, ThePageIsAskedAndItsQuitEndsTheProgram) {
  page_listens();
  EXPECT_FALSE(app.request_close("main"));
  EXPECT_EQ(asked(), 1);
  held();
  ASSERT_TRUE(answer("quit")->ok);
  EXPECT_EQ(app.exit_code(), 0);
}

TEST_F(CloseWithoutTray, StayKeepsTheWindowAndTheNextCloseAsksAgain) {
  page_listens();
  app.request_close("main");
  answer("asking");
  ASSERT_TRUE(answer("stay")->ok);
  // The whole bound passes without effect, which shows that "stay" dropped the pending close and
  // did not merely delay it.
  app.advance(kCloseAnswerBound);
  held();
  EXPECT_FALSE(app.request_close("main"));
  EXPECT_EQ(asked(), 2);
  held();
  answer("quit");
  EXPECT_EQ(app.exit_code(), 0);
}

TEST_F(CloseWithoutTray, APageThatNeverAnswersClosesWhenTheBoundIsOver) {
  page_listens();
  app.request_close("main");
  // Stops one millisecond short of the bound to pin its exact end: still open here, closed after
  // the next millisecond.
  app.advance(kCloseAnswerBound - 1ms);
  held();
  app.advance(1ms);
  EXPECT_EQ(app.exit_code(), 0);
}

TEST_F(CloseWithoutTray, WhileTheUserIsAskedTheBoundDoesNotRun) {
  page_listens();
  app.request_close("main");
  answer("asking");
  // Three times the bound, so the wait is suspended by "asking" and not just started afresh once.
  app.advance(kCloseAnswerBound * 3);
  held();
  answer("quit");
  EXPECT_EQ(app.exit_code(), 0);
}

TEST_F(CloseWithoutTray, ASecondCloseWhileThePageIsAskedEndsTheProgramAtOnce) {
  for (const bool page_said_asking : {false, true}) {
    // Each round ends its program, so each needs a new app in place of the fixture's own. The
    // second close must win both before the page has reacted and after it said "asking".
    HeadlessApp other{test::main_window_context(), app_handlers(runtime, connection)};
    ASSERT_TRUE(test::succeeded(other.start()));
    other.set_tray_available(false);
    ASSERT_TRUE(other.call("main", R"({"cmd":"event.listen","args":{"event":"main_window_close_requested"}})")->ok);
    EXPECT_FALSE(other.request_close("main"));
    if (page_said_asking) {
      ASSERT_TRUE(other.call("main", R"({"cmd":"main_window_close_answer","args":{"answer":"asking"}})")->ok);
    }
    EXPECT_EQ(other.exit_code(), std::nullopt);
    EXPECT_TRUE(other.request_close("main")) << page_said_asking;
    EXPECT_EQ(other.exit_code(), 0) << page_said_asking;
  }
}

// Stray answers succeed with a null value and leave no state behind. Had the earlier "asking" been
// remembered, the close below would wait without limit instead of ending at the bound.
TEST_F(CloseWithoutTray, AnAnswerWithNoCloseAskedForDoesNothing) {
  for (auto what : {"quit", "stay", "asking"}) {
    auto r = answer(what);
    ASSERT_TRUE(r && r->ok) << what;
    EXPECT_TRUE(r->value.is_null()) << what;
  }
  page_listens();
  EXPECT_FALSE(app.request_close("main"));  // "asking" above did not count for this close
  app.advance(kCloseAnswerBound);
  EXPECT_EQ(app.exit_code(), 0);
}

TEST_F(CloseWithoutTray, AnUnknownAnswerIsRefused) {
  auto r = answer("later");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->ok);
  EXPECT_EQ(r->value, "unknown close answer: later");
}

TEST_F(CloseWithoutTray, WithATrayHostTheWindowHidesAndThePageIsNotAsked) {
  app.set_tray_available(true);
  page_listens();
  EXPECT_FALSE(app.request_close("main"));
  EXPECT_FALSE(app.window("main")->visible);
  EXPECT_EQ(asked(), 0);
  // No question was asked, so no bound may be running that would end the program later.
  app.advance(kCloseAnswerBound);
  EXPECT_EQ(app.exit_code(), std::nullopt);
}

}  // namespace
