#include "main/close_guard.hpp"

#include "commands/command_failure.hpp"
#include "main/main_window.hpp"

#include <cstdint>

namespace dv {
namespace {

enum class Pending { none, waiting, asking };

// UI thread only: the close request and the answer both run there.
Pending g_pending = Pending::none;
std::uint64_t g_round = 0;  // a bound's timer acts only on the request that armed it

void quit(shell::App& app) {
  g_pending = Pending::none;
  app.exit(0);
}

}  // namespace

void close_main_without_tray(shell::App& app, shell::WindowEvent& event) {
  if (g_pending != Pending::none || !app.page_listens(kMainWindow, kCloseRequestedEvent)) {
    quit(app);
    return;
  }
  event.veto_close();
  g_pending = Pending::waiting;
  const auto round = ++g_round;
  app.emit_to(kMainWindow, kCloseRequestedEvent, nullptr);
  app.invoke_on_ui_after(kCloseAnswerBound, [&app, round] {
    if (g_round == round && g_pending == Pending::waiting) quit(app);
  });
}

void main_window_close_answer(shell::App& app, std::string answer) {
  if (answer != "asking" && answer != "stay" && answer != "quit")
    throw CommandFailure("unknown close answer: " + answer);
  if (g_pending == Pending::none) return;
  if (answer == "asking")
    g_pending = Pending::asking;
  else if (answer == "stay")
    g_pending = Pending::none;
  else
    quit(app);
}

}  // namespace dv
