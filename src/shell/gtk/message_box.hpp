#pragma once
// A modal error message with a single OK button and no owner window; waits until it is closed.
// Without a display the message goes to standard error.
#include <string_view>

namespace dv::shell::gtk {

void show_error_message_box(std::string_view caption, std::string_view text);

}  // namespace dv::shell::gtk
