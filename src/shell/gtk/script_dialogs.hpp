#pragma once
// The pages' alerts, confirmations and prompts as message boxes of the program, titled with their window's
// title (WebKitGTK's own draw "JavaScript - " and the page's address over the page).
#include <webkit2/webkit2.h>

namespace dv::shell::gtk {

void attach_script_dialogs(WebKitWebView* view);

}  // namespace dv::shell::gtk
