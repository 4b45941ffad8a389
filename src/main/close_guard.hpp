#pragma once
// Closing the main window where no tray host could bring it back ends the program. The keyboard may
// hold changes the user has not saved, and only the page knows: it is asked first and answers with
// "main_window_close_answer". A page that does not listen, or does not answer in time, cannot keep
// the program open, and a second close while it is asked ends the program at once.
#include "shell/app.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace dv {

inline constexpr std::string_view kCloseRequestedEvent = "main_window_close_requested";
// How long the page has to answer (at least "asking") before the close goes ahead without it.
inline constexpr std::chrono::milliseconds kCloseAnswerBound{5000};

// The close request of "main" with no tray host. UI thread.
void close_main_without_tray(shell::App& app, shell::WindowEvent& event);

// The page's answer: "asking" (the user is being asked: no more bound), "stay" (the window stays
// open; the next close asks again) or "quit" (the program ends with code 0). Ignored while no close
// is pending. UI thread.
void main_window_close_answer(shell::App& app, std::string answer);

}  // namespace dv
