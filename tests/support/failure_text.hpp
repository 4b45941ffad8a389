#pragma once
// The text a command's work fails with (its CommandFailure), or "" when it succeeds: tables of
// cases compare texts in one line each.
#include <string>

#include "commands/command_failure.hpp"

namespace dv::test {

template <class F>
std::string failure_text(F&& work) {
  try {
    work();
    return "";
  } catch (const CommandFailure& e) {
    return e.what();
  }
}

}  // namespace dv::test
