#pragma once
// What the DeepSeek app's "desktop" profile says of the observer, and whether the app runs. None of
// these checks fails: an unreadable or malformed profile reads as "not registered".
#include "core/expected.hpp"
#include "platform/running_programs.hpp"

#include <string>
#include <string_view>

namespace dv::deepseek_observer {

// The profile manifest maps the observer's package name under "dependencies" (to any value).
bool deepseek_observer_registered();

// That value is "link:" followed by the program's plug-in folder.
bool deepseek_observer_from_managed_dir();

// A registration whose files are not exactly the ones this program carries (or not its own).
bool deepseek_observer_needs_update();

// The "link:" target and the plug-in folder in the form they are compared in.
std::string normalized_link_target(std::string_view path);

// Whether "DeepSeek Harness.exe" runs, or the message when the processes cannot be listed.
Expected<bool> deepseek_desktop_running(const platform::ProcessLister& processes);

}  // namespace dv::deepseek_observer
