#pragma once
// A Node.js distribution on the local HTTPS host: its index, a release's checksum list and a tiny
// Linux x64 release built here (a `node` stub, and an `npm` stub that writes how it was run to a
// log and then does what the test says).
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/hex.hpp"
#include "core/sha256.hpp"
#include "support/download_host.hpp"
#include "support/temp_dir.hpp"

namespace dv::test {

inline constexpr char kNodeVersion[] = "v20.11.1";
inline constexpr char kNodeTop[] = "node-v20.11.1-linux-x64";
inline constexpr char kNodeArchive[] = "node-v20.11.1-linux-x64.tar.xz";
inline const std::string kNodeArchiveKey = std::string("dist/v20.11.1/") + kNodeArchive;

struct TarEntry {
  std::string name;
  char type = 'f';   // 'f' file, 'd' folder, 'l' symbolic link
  std::string body;  // a file's bytes, a link's target
};

inline std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string sha256_hex(std::string_view bytes) { return hex_lower(sha256(bytes)); }

// An xz-compressed tar archive of the entries, in order, as bytes.
inline std::string make_tarball(const std::filesystem::path& file, const std::vector<TarEntry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_xz(a);
  archive_write_set_format_pax_restricted(a);
  EXPECT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, 0755);
    if (e.type == 'f') {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.body.size()));
    } else if (e.type == 'd') {
      archive_entry_set_filetype(entry, AE_IFDIR);
    } else {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.body.c_str());
    }
    EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << e.name;
    if (e.type == 'f') archive_write_data(a, e.body.data(), e.body.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return read_all(file);
}

class NodeDist {
  TempDir dir_;

 public:
  std::filesystem::path npm_log = dir_.path / "npm.log";
  std::filesystem::path tarball_file = dir_.path / "release.tar.xz";
  DownloadHost host;

  // An npm stub: one line of its arguments (each followed by "|"), a line with PATH, a line with
  // npm_config_prefix; then `then`.
  std::string npm_script(const std::string& then = "exit 0") const {
    return "#!/bin/sh\n{ printf '%s|' \"$@\"; echo; echo \"$PATH\"; echo \"$npm_config_prefix\"; } > '" +
           npm_log.string() + "'\n" + then + "\n";
  }

  // The release's layout: npm is a link into lib, as in the real one.
  std::vector<TarEntry> release(const std::string& npm_then = "exit 0") const {
    const std::string top = kNodeTop;
    return {
        {top, 'd', ""},
        {top + "/bin", 'd', ""},
        {top + "/bin/node", 'f', "#!/bin/sh\necho v20.11.1\n"},
        {top + "/lib/node_modules/npm/bin/npm-cli.js", 'f', npm_script(npm_then)},
        {top + "/bin/npm", 'l', "../lib/node_modules/npm/bin/npm-cli.js"},
    };
  }

  // Serves the index, the checksum list of the release and its archive; the archive's bytes.
  std::string serve(
      const std::vector<TarEntry>& entries,
      const std::string& index = R"([{"version":"v21.6.0","lts":false},{"version":"v20.11.1","lts":"Iron"}])") {
    const std::string tarball = make_tarball(tarball_file, entries);
    host.put("dist/index.json", index);
    host.put("dist/v20.11.1/SHASUMS256.txt",
             "0000  node-v20.11.1-win-x64.zip\n" + sha256_hex(tarball) + "  " + kNodeArchive + "\n");
    host.put(kNodeArchiveKey, tarball);
    return tarball;
  }

  std::string log() const { return read_all(npm_log); }
};

}  // namespace dv::test
