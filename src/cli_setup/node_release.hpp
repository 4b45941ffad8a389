#pragma once
// Reading the Node.js distribution's documents: the release index (which long-term-support
// release to take) and a release's SHA-256 list (the digest of one archive).
#include <optional>
#include <string>
#include <string_view>

namespace dv::cli_setup {

// "v" and three decimal numbers, "v20.11.1": the only version text that goes into a URL or a
// folder name.
bool is_release_version(std::string_view version);

// The version of the first release in the index (newest first) that belongs to a long-term-support
// line. Throws CommandFailure with the user's text when the index is no JSON, holds no such
// release, or that release's version is not a release version.
std::string choose_lts_version(std::string_view index_json);

// The digest listed for `archive_name` (matched exactly, case-sensitive) in lower case; none when
// no line names it.
std::optional<std::string> find_checksum_entry(std::string_view checksums, std::string_view archive_name);

// The Linux x64 archive of a release, and the folder it unpacks to.
std::string node_archive_folder(std::string_view version);
std::string node_archive_name(std::string_view version);

}  // namespace dv::cli_setup
