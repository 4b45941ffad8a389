#pragma once
// The language a view's page declares on its root element ("lang"), followed as it changes, so that
// the shell's message boxes over that page speak it. A message box opens while the page's script
// waits for it, so the language must already be known on this side by then.
#include <webkit2/webkit2.h>

#include <string>

namespace dv::shell::gtk {

void follow_page_language(WebKitUserContentManager* content, WebKitWebView* view);
// "" until the page has declared one.
std::string page_language(WebKitWebView* view);

}  // namespace dv::shell::gtk
