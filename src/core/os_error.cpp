/*
 * The errno overload wraps its number in the generic category and leaves the wording to the other.
 */
#include "core/os_error.hpp"

namespace dv {

std::string os_error_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

std::string os_error_text(int errno_value) {
  return os_error_text(std::error_code(errno_value, std::generic_category()));
}

}  // namespace dv
