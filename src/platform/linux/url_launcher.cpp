/*
 * Opens a URL by starting xdg-open detached with the URL as its single argument, so success means
 * only that the program was started.
 */
#include "platform/url_launcher.hpp"

#include "platform/process_spawn.hpp"
#include "platform/system_tools.hpp"

namespace dv::platform {
namespace {

class XdgOpen final : public UrlLauncher {
 public:
  Expected<void> open(std::string_view url) override {
    const auto tool = find_system_tool("xdg-open");
    if (!tool) return unexpected("xdg-open not found");
    return spawn_detached(*tool, {std::string(url)});
  }
};

}  // namespace

UrlLauncher& system_url_launcher() {
  static XdgOpen launcher;
  return launcher;
}

}  // namespace dv::platform
