#pragma once
// Unpacking a downloaded tar archive (xz or gzip) into a folder of our own, refusing anything that
// could write outside it: absolute names, "..", extraction through a link, links that point
// outside the folder, and entries other than folders, files and links.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.hpp"

namespace dv::cli_setup {

struct ExtractLimits {
  std::uint64_t total_bytes = 1ull << 30;  // of all files together
  std::uint64_t entries = 100'000;
};

// Whether a link at `entry` (a path inside the folder) with this target stays inside the folder:
// a relative target of leading ".." steps, no more than the link's depth, then plain names only.
bool link_stays_inside(const std::filesystem::path& entry, std::string_view target);

// Unpacks `archive` into the existing folder `into`. None on success, else why it stopped (the
// entries unpacked until then stay).
Expected<void> extract_archive(const std::filesystem::path& archive, const std::filesystem::path& into,
                               const ExtractLimits& limits = {});

}  // namespace dv::cli_setup
