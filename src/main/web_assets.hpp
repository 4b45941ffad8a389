#pragma once
// The built pages (the page build's output), embedded at build time by the dv_web_assets library.
#include "core/embedded.hpp"

#include <span>

namespace dv::embed::web {
std::span<const Asset> assets();
}
