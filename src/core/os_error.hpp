#pragma once
// An operating-system error as the user sees it: its description followed by its number.
#include <string>
#include <system_error>

namespace dv {

// "<description> (os error <n>)", e.g. "No space left on device (os error 28)".
std::string os_error_text(const std::error_code& error);
std::string os_error_text(int errno_value);

}  // namespace dv
