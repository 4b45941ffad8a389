#pragma once
// Which addresses a page may hand to the desktop's browser when it opens a link in a new window.
#include <string_view>

namespace dv::shell {

// An address of the web: "http://" or "https://" (any letter case) and something after it.
bool is_web_link(std::string_view uri);

}  // namespace dv::shell
