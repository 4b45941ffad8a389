#pragma once
// The pages' alerts, confirmations and prompts as message boxes of the program, titled with their window's
// title (WebKitGTK's own draw "JavaScript - " and the page's address over the page), with buttons in the
// page's language (GTK's stock ones follow the system's locale instead). With the probe on, each box is
// logged with its buttons.
#include "shell/gtk/probe_log.hpp"

#include <webkit2/webkit2.h>

namespace dv::shell::gtk {

void attach_script_dialogs(WebKitWebView* view, const ProbeLog& probe);

}  // namespace dv::shell::gtk
