#pragma once
// A shell context with the program's main window alone, for tests of what the main window does.
#include "shell/app.hpp"

namespace dv::test {

inline shell::Context main_window_context() {
  shell::Context c;
  c.windows = {shell::WindowOptions{.label = "main", .title = "Dorvalink Studio"}};
  return c;
}

}  // namespace dv::test
