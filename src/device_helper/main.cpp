// dorvalink-device-helper install-device-access: run as root through pkexec by the desktop program's
// driver install. Its exit code is the whole answer (see device_access.hpp).
#include <cstring>

#include "device_helper/device_access.hpp"
#include "platform/system_tools.hpp"

int main(int argc, char** argv) {
  using namespace dv::device_helper;
  confine_process();
  if (argc != 2 || std::strcmp(argv[1], kVerb) != 0) return usage;
  HelperSystem system;
  system.find_tool = dv::platform::find_system_tool;
  system.run = dv::platform::run_and_wait;
  return install_device_access(system);
}
