#pragma once
// The test probe in one window's pages (only when the probe is on): the "dvprobe" message handler
// that logs what the page reports and, in the main window, the test script.
#include "shell/gtk/probe_log.hpp"

#include <webkit2/webkit2.h>

#include <string>

namespace dv::shell::gtk {

void attach_test_probe(const ProbeLog& probe, WebKitUserContentManager* content, const std::string& label);

}  // namespace dv::shell::gtk
