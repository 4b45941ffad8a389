#pragma once
// Clipboard text of the desktop's clipboard selection. Both run on the UI thread.
#include <functional>
#include <optional>
#include <string>

namespace dv::shell::gtk {

// Answers once the clipboard owner has; nullopt when the clipboard holds no text.
void read_clipboard_text(std::function<void(std::optional<std::string>)> done);
// Sets the text and asks the clipboard manager to keep it after the program ends.
void write_clipboard_text(const std::string& text);

}  // namespace dv::shell::gtk
