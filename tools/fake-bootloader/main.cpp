// fake-bootloader: the fake UF2 bootloader drive (tests/support/fake_uf2_drive.hpp) as a program,
// for Node flows. It prints each event as a line ("inserted <dir>", "flashed <sha256> ok|bad ...",
// "ejected") and takes commands on stdin: "insert", "eject", "quit"; end of input ejects and quits.
#include <iostream>
#include <mutex>
#include <string>

#include "support/fake_uf2_drive.hpp"

namespace {

const char* kUsage =
    "usage: fake-bootloader --mount-table FILE --drive DIR [--device MAJ:MIN] [--reset-sha256 HEX] "
    "[--reinsert-ms N]\n";

}  // namespace

int main(int argc, char** argv) {
  dv::test::FakeUf2Drive::Options o;
  std::mutex out_mutex;
  o.on_event = [&](const std::string& line) {
    std::lock_guard lock(out_mutex);
    std::cout << line << std::endl;
  };
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i], value = argv[i + 1];
    if (arg == "--mount-table")
      o.mount_table = value;
    else if (arg == "--drive")
      o.folder = value;
    else if (arg == "--device")
      o.device = value;
    else if (arg == "--reset-sha256")
      o.reset_sha256 = value;
    else if (arg == "--reinsert-ms")
      o.reinsert_after = std::chrono::milliseconds(std::stoi(value));
    else {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (argc % 2 == 0 || o.mount_table.empty() || o.folder.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  dv::test::FakeUf2Drive drive(o);
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "insert")
      drive.insert();
    else if (line == "eject")
      drive.eject();
    else if (line == "quit")
      break;
  }
}
