// keyboard-sim: a simulated keyboard speaking the configuration RPC over a pseudo-terminal.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "ble_carrier.hpp"
#include "codec_tool.hpp"
#include "keyboard.hpp"
#include "link.hpp"

namespace {

const char* kUsage =
    "usage: keyboard-sim [--link PATH] [--control SOCKET] [--status-link PATH] [--unlocked] [--layers N] [--full] "
    "[--log]\n"
    "       keyboard-sim codec      (decode/encode lines on stdin; see README.md)\n";

}  // namespace

int main(int argc, char** argv) {
  GOOGLE_PROTOBUF_VERIFY_VERSION;
  std::signal(SIGPIPE, SIG_IGN);  // a control client that goes away must not end the keyboard
  if (argc > 1 && std::strcmp(argv[1], "codec") == 0) return sim::run_codec_tool(std::cin, std::cout);

  sim::KeyboardOptions keyboard;
  sim::LinkOptions link;
  std::optional<sim::BleOptions> ble;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Moves the parsing loop's own i forward through the reference capture, so an option's
    // argument is consumed here and not read as the next option. When nothing follows the option,
    // the program ends at once with status 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << kUsage;
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--link")
      link.link_path = value();
    else if (arg == "--control")
      link.control_path = value();
    else if (arg == "--status-link")
      link.status_path = value();
    else if (arg == "--unlocked")
      keyboard.locked = false;
    else if (arg == "--layers") {
      try {
        // std::stoi throws both for text without a leading number and for a number that does not
        // fit an int, and the handler below takes either; "3x" still passes as 3.
        keyboard.layers = std::stoi(value());
      } catch (const std::exception&) {
        std::cerr << kUsage;
        return 2;
      }
    } else if (arg == "--full")
      keyboard.full = true;
    else if (arg == "--log")
      link.log_requests = true;
    else if (arg == "--ble") {
      // --bus and --mtu match only once ble holds a value, so they must come after --ble; placed
      // before it they end in the usage error.
      ble.emplace();
      if (const char* bus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) ble->bus_address = bus;
    } else if (arg == "--bus" && ble)
      ble->bus_address = value();
    else if (arg == "--mtu" && ble)
      ble->mtu = static_cast<std::uint16_t>(std::clamp(std::atoi(value().c_str()), 23, 517));
    else {
      std::cerr << kUsage;
      // --help prints the same text to stderr; only the exit status differs.
      return arg == "--help" ? 0 : 2;
    }
  }
  sim::Keyboard kb(keyboard);
  // Declared before the Link so that it is destroyed after it: the callbacks set below capture
  // carrier by reference and must not outlive it.
  std::unique_ptr<sim::BleCarrier> carrier;
  if (ble) {
    if (ble->bus_address.empty()) {
      std::cerr << "keyboard-sim: --ble needs a bus (--bus ADDRESS or DBUS_SYSTEM_BUS_ADDRESS)\n";
      return 2;
    }
    carrier = std::make_unique<sim::BleCarrier>(*ble);
    link.open_carrier = [&](std::string& announce) { return carrier->open(announce); };
    link.carrier_command = [&](const std::string& line) { return carrier->command(line); };
  }
  sim::Link l(kb, link);
  return l.run();
}
