#pragma once
// The private Node.js: the newest long-term-support release for Linux x64 from the Node.js
// distribution site, checked against the release's SHA-256 list and unpacked into its folder.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli_setup/safe_extract.hpp"

namespace dv::cli_setup {

inline constexpr std::uint64_t kMiB = 1024 * 1024;

struct NodeDistSettings {
  std::string base;        // the site's HTTPS address, no final "/": "https://nodejs.org"
  std::string ca_file;     // test only: trust this CA alone
  std::string connect_to;  // test only: curl connect-to entry
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds document_timeout{30'000};  // the index and the checksum list
  std::chrono::milliseconds archive_timeout{600'000};
  std::uint64_t index_limit = 16 * kMiB;
  std::uint64_t checksums_limit = kMiB;
  std::uint64_t archive_limit = 256 * kMiB;
  ExtractLimits unpacked;
};

// The settings of this build. A test build (DV_TEST_SETTINGS) also reads DV_TEST_NODE_DIST_BASE,
// DV_TEST_DOWNLOAD_CA and DV_TEST_DOWNLOAD_CONNECT_TO.
NodeDistSettings node_dist_settings();

// What the installation is doing: a step name, and for "node-download" the bytes so far and the
// announced total.
using InstallProgress =
    std::function<void(std::string_view step, std::uint64_t done, std::optional<std::uint64_t> total)>;

// The Node.js program inside the private folder.
std::filesystem::path portable_node_program(const std::filesystem::path& dir);

// Makes `dir` a Node.js installation unless it already holds its program. The release is unpacked
// in a folder of its own beside `dir` and renamed into place in one step, and that folder is
// removed whatever happens: a failure leaves `dir` as it was. Throws CommandFailure with the
// user's text. Calls in this process take turns.
void install_portable_node(const std::filesystem::path& dir, const NodeDistSettings& settings,
                           const InstallProgress& progress);

}  // namespace dv::cli_setup
