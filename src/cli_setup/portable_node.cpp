/*
 * Installs a Node.js release as a chain in which each step feeds the next: the index gives a
 * version, the version gives the archive name and the path of the checksum list, the list gives
 * the expected digest, and unpacking starts once the downloaded bytes hash to it. Intermediate
 * files live in a staging folder whose destructor deletes them on success and on a thrown failure
 * alike. The HTTP callbacks return false to stop a transfer and leave the reason in a local
 * variable, which is looked at after the client returns.
 */
#include "cli_setup/portable_node.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "cli_setup/node_build_settings.hpp"
#include "cli_setup/node_release.hpp"
#include "commands/command_failure.hpp"
#include "core/expected.hpp"
#include "core/hex.hpp"
#include "core/os_error.hpp"
#include "core/sha256.hpp"
#include "downloads/build_settings.hpp"
#include "platform/http_client.hpp"

namespace dv::cli_setup {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void fail(std::string text) { throw CommandFailure(std::move(text)); }

// An unset variable reads as empty; building a std::string from getenv's null pointer would be
// undefined.
std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The base and the path are joined as they stand, so the path must begin with "/".
platform::HttpGetOptions options_for(const NodeDistSettings& settings, std::string_view path,
                                     std::chrono::milliseconds total_timeout) {
  platform::HttpGetOptions options;
  options.url = settings.base + std::string(path);
  options.connect_timeout = settings.connect_timeout;
  options.total_timeout = total_timeout;
  options.ca_file = settings.ca_file;
  options.connect_to = settings.connect_to;
  return options;
}

// The status is recorded but not judged: an HTTP error page arrives as a body with no failure, and
// the caller decides. When failure is set, the body may be partial.
struct Fetched {
  std::optional<std::string> failure;  // the client's text, or the limit's
  bool head_seen = false;
  long status = 0;
  std::string body;
};

constexpr std::string_view kOverLimit = "内容超过大小限制";

// A small document, whole, under a size limit.
Fetched fetch_document(const NodeDistSettings& settings, std::string_view path, std::uint64_t limit) {
  Fetched out;
  const auto on_head = [&](const platform::HttpHead& head) {
    out.status = head.status;
    // Refuses an announced length before any body is kept. The header may be absent, so on_chunk
    // counts as well.
    if (head.content_length && *head.content_length > limit) out.failure = std::string(kOverLimit);
    return !out.failure;
  };
  const auto on_chunk = [&](std::string_view chunk) {
    // The body never grows past the limit, so this subtraction cannot wrap. With a limit of 100
    // and 90 bytes held, a chunk of 10 fits and one of 11 is refused.
    if (chunk.size() > limit - out.body.size())
      out.failure = std::string(kOverLimit);
    else
      out.body.append(chunk);
    return !out.failure;
  };
  const auto result = platform::http_get(options_for(settings, path, settings.document_timeout), on_head, on_chunk);
  out.head_seen = result.head_seen;
  // A reason set by a callback is kept in preference to the client's own error text.
  if (result.end != platform::HttpGetResult::End::complete && !out.failure) out.failure = result.error;
  return out;
}

// A folder made new beside the private folder (so a rename moves its content into place), removed
// with everything in it when it goes.
class Staging {
 public:
  explicit Staging(const fs::path& beside) {
    // mkdtemp fills in the X's within this string, so path_ is taken from it afterwards. For a
    // folder "a/node" the pattern is "a/.node-install-XXXXXX".
    std::string pattern = (beside.parent_path() / ("." + beside.filename().string() + "-install-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) fail(os_error_text(errno));
    path_ = pattern;
  }
  ~Staging() {
    // The error_code overload reports a failed removal without throwing: this may run while a
    // CommandFailure unwinds, when a second exception would end the program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The archive's file, made new ("x": never an existing file or link), buffered.
class ArchiveFile {
 public:
  // The "e" sets close-on-exec, so a program started during the download does not inherit the
  // descriptor.
  explicit ArchiveFile(const fs::path& path) : file_(std::fopen(path.c_str(), "wbxe")) {
    if (!file_) fail(os_error_text(errno));
  }
  ~ArchiveFile() {
    if (file_) std::fclose(file_);
  }
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  Expected<void> write(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return unexpected(os_error_text(errno));
    return {};
  }
  // Everything written reaches the file.
  Expected<void> close() {
    // The pointer is cleared first because the stream is gone even when fclose fails, and the
    // destructor must not close it again. Buffered bytes are flushed here, so a full disk may show
    // only now.
    const int r = std::fclose(std::exchange(file_, nullptr));
    if (r != 0) return unexpected(os_error_text(errno));
    return {};
  }

 private:
  std::FILE* file_;
};

// The archive streamed into `file` while it is hashed; the lower-case hex digest of what arrived.
// Whatever the response status, its body is taken: a wrong body fails the checksum.
std::string download_archive(const NodeDistSettings& settings, std::string_view path, const fs::path& file,
                             const InstallProgress& progress) {
  ArchiveFile out(file);
  Sha256Stream digest;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
  std::optional<std::string> stop;  // why the transfer was stopped here
  const std::string too_large = "Node 安装包超过大小限制，已中止安装";
  const auto on_head = [&](const platform::HttpHead& head) {
    total = head.content_length;
    if (total && *total > settings.archive_limit) stop = too_large;
    return !stop;
  };
  std::uint64_t reported = 0;
  const auto on_chunk = [&](std::string_view chunk) {
    // Checked before the chunk is counted, hashed or written, so received stays within the limit
    // and the subtraction cannot wrap.
    if (chunk.size() > settings.archive_limit - received) {
      stop = too_large;
      return false;
    }
    received += chunk.size();
    digest.update(chunk);
    if (auto written = out.write(chunk); !written) {
      stop = std::move(written).error();
      return false;
    }
    // Reports come at least 1 MiB apart. With chunks of 600 KiB, they fall at 1200 KiB and 2400
    // KiB.
    if (received - reported >= kMiB) {
      reported = received;
      progress("node-download", received, total);
    }
    return true;
  };
  const auto result = platform::http_get(options_for(settings, path, settings.archive_timeout), on_head, on_chunk);
  // Looked at before the client's result, so that the user sees why the transfer was stopped and
  // not merely that it ended early.
  if (stop) fail(*stop);
  if (result.end != platform::HttpGetResult::End::complete)
    fail((result.head_seen ? "读取 Node 安装包失败：" : "下载 Node 失败：") + result.error);
  // Closed here and not left to the destructor, which would drop an error from the last flush.
  if (auto closed = out.close(); !closed) fail(closed.error());
  // Reports the remainder that did not fill another 1 MiB step.
  progress("node-download", received, total);
  return hex_lower(digest.finish());
}

// The unpacked release takes the folder's place; an earlier, incomplete folder is set aside in the
// staging folder (and goes with it), or put back when the release cannot be moved in.
void move_into_place(const fs::path& release, const fs::path& dir, const fs::path& staging) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link at dir counts as existing and is
  // itself moved aside.
  const bool existed = fs::exists(fs::symlink_status(dir, ec));
  const fs::path previous = staging / "previous";
  if (existed) {
    // A rename cannot replace a folder that has content, so the old one has to leave first.
    fs::rename(dir, previous, ec);
    if (ec) fail(os_error_text(ec));
  }
  fs::rename(release, dir, ec);
  if (ec) {
    // The rollback has its own error code, so the message below still tells why the release could
    // not be moved.
    std::error_code ignored;
    if (existed) fs::rename(previous, dir, ignored);
    fail(os_error_text(ec));
  }
}

// Held for a whole installation: a second caller waits, then finds the program and returns without
// downloading.
std::mutex install_turn;

}  // namespace

NodeDistSettings node_dist_settings() {
  NodeDistSettings s;
  s.base = build::kNodeDistBase;
  if constexpr (downloads::build::kTestSettings) {
    // An empty override keeps the built-in base, while the two settings below are simply left
    // empty.
    if (auto base = env_text("DV_TEST_NODE_DIST_BASE"); !base.empty()) s.base = base;
    s.ca_file = env_text("DV_TEST_DOWNLOAD_CA");
    s.connect_to = env_text("DV_TEST_DOWNLOAD_CONNECT_TO");
  }
  return s;
}

fs::path portable_node_program(const fs::path& dir) { return dir / "bin" / "node"; }

void install_portable_node(const fs::path& dir, const NodeDistSettings& settings, const InstallProgress& progress) {
  const std::lock_guard turn(install_turn);
  std::error_code ec;
  if (fs::exists(portable_node_program(dir), ec)) return;  // no download, no repair
  fs::create_directories(dir.parent_path(), ec);
  if (ec) fail(os_error_text(ec));

  progress("node-index", 0, std::nullopt);
  const auto index = fetch_document(settings, "/dist/index.json", settings.index_limit);
  if (index.failure) fail("获取 Node 版本列表失败：" + *index.failure);
  const std::string version = choose_lts_version(index.body);
  const std::string archive_name = node_archive_name(version);
  const std::string release_path = "/dist/" + version + "/";

  // Made only once a version is known; the parent folder must already exist, since mkdtemp does
  // not create it.
  const Staging staging(dir);
  progress("node-checksums", 0, std::nullopt);
  const auto sums = fetch_document(settings, release_path + "SHASUMS256.txt", settings.checksums_limit);
  // The "reading" wording is for a transfer that broke after the response head; going over the
  // limit gets the "fetching" wording even then.
  if (sums.failure)
    fail((sums.head_seen && sums.failure != kOverLimit ? "读取 Node 官方校验和失败：" : "获取 Node 官方校验和失败：") +
         *sums.failure);
  if (sums.status >= 400 && sums.status <= 599) fail("获取 Node 官方校验和失败：HTTP " + std::to_string(sums.status));
  const auto expected = find_checksum_entry(sums.body, archive_name);
  if (!expected) fail("官方校验和清单里没有 " + archive_name + "，已中止安装");

  const fs::path archive = staging.path() / archive_name;
  const std::string actual = download_archive(settings, release_path + archive_name, archive, progress);
  // Both digests are in lower case, so plain comparison is enough. It must come before extraction,
  // so that unverified bytes never reach the unpacker.
  if (actual != *expected)
    fail("Node 安装包校验失败，已中止安装。\n官方校验和：" + *expected + "\n实际下载：" + actual +
         "\n可能原因：下载不完整、网络被劫持、或本地代理改写了内容。请检查网络后重试。");

  progress("node-unpack", 0, std::nullopt);
  // A subfolder keeps the archive's entries apart from the archive file and from "previous".
  const fs::path unpacked = staging.path() / "unpacked";
  fs::create_directory(unpacked, ec);
  if (ec) fail(os_error_text(ec));
  if (auto extracted = extract_archive(archive, unpacked, settings.unpacked); !extracted)
    fail("解压 Node 失败：" + std::move(extracted).error());
  const fs::path release = unpacked / node_archive_folder(version);
  // Both checks refuse a symbolic link in place of the real thing, and they run before dir is
  // touched.
  if (!fs::is_directory(fs::symlink_status(release, ec))) fail("找不到解压后的 Node 目录");
  if (!fs::is_regular_file(fs::symlink_status(portable_node_program(release), ec)))
    fail("便携 Node 安装后仍未找到可执行文件");
  move_into_place(release, dir, staging.path());
}

}  // namespace dv::cli_setup
