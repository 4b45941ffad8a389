#pragma once
// Watches the single-instance socket on the main loop: each second start that connects is read as
// its bytes arrive, handed to `on_start` and then acknowledged, so that it can end.
#include "shell/single_instance.hpp"

#include <functional>

namespace dv::shell::gtk {

void watch_second_starts(const SingleInstance& instance, std::function<void(const SecondStart&)> on_start);

}  // namespace dv::shell::gtk
