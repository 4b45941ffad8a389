#pragma once
// How a command body rejects its call: throw CommandFailure with the JSON value the page receives
// (a user-facing text, or null). Any other std::exception rejects with its what() text.
#include "core/json.hpp"

#include <exception>
#include <string>

namespace dv {

class CommandFailure : public std::exception {
 public:
  explicit CommandFailure(std::string text) : value_(std::move(text)) {}
  explicit CommandFailure(Json value) : value_(std::move(value)) {}
  static CommandFailure null() { return CommandFailure(Json(nullptr)); }

  const Json& value() const { return value_; }
  const char* what() const noexcept override {
    return value_.is_string() ? value_.get_ref<const std::string&>().c_str() : "command failed";
  }

 private:
  Json value_;
};

}  // namespace dv
