#pragma once
// The simulated keyboard as a child process: commands on its stdin, every output line kept (its
// pty path, its request log with --log, the answers to commands). It quits when its stdin ends.
#include "support/child_process.hpp"

namespace dv::test {

inline std::filesystem::path keyboard_sim_binary() {
  return std::filesystem::path(DV_BINARY_DIR) / "tools" / "keyboard-sim" / "keyboard-sim";
}

class KeyboardSim : public ChildProcess {
 public:
  explicit KeyboardSim(std::vector<std::string> args) : ChildProcess(keyboard_sim_binary(), std::move(args)) {}
};

}  // namespace dv::test
