#pragma once
// The desktop around the windows: its monitors and the pointer. UI thread only.
#include "shell/app.hpp"

#include <optional>
#include <vector>

namespace dv::shell::gtk {

std::vector<MonitorInfo> list_monitors();
std::optional<Position> pointer_position();

}  // namespace dv::shell::gtk
