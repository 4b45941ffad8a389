#pragma once
// Installing one of the agents' command-line tools with npm, bringing the private Node.js first
// when no npm is found.
#include <chrono>
#include <string>
#include <string_view>

#include "cli_setup/cli_tools.hpp"
#include "cli_setup/portable_node.hpp"

namespace dv::cli_setup {

struct CliInstallSettings {
  NodeDistSettings node = node_dist_settings();
  std::chrono::milliseconds npm_timeout{15 * 60'000};
};

// Blocking. The success text for the user; a failure throws CommandFailure with its text.
std::string install_cli_tool(std::string_view id, const CliSearch& search, const CliInstallSettings& settings,
                             const InstallProgress& progress);

// The first `count` characters of a child's output, decoded lossily.
std::string first_characters(std::string_view bytes, std::size_t count);

}  // namespace dv::cli_setup
