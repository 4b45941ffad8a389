/*
 * Fetches one installer in a single streaming pass. The request is checked before the folder is
 * looked up or the network used, the response head decides whether the temporary file is created,
 * and each accepted chunk is counted, hashed and written before progress is reported. The two
 * transfer callbacks and the code after the transfer share the digest, the byte counts and a
 * refusal text, which is set before a callback returns false. Only a matching digest leads to the
 * rename onto the final name.
 */
#include "downloads/installer_download.hpp"
#include "downloads/sha256_text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <set>

#include "commands/command_failure.hpp"
#include "core/expected.hpp"
#include "core/os_error.hpp"
#include "core/sha256.hpp"
#include "downloads/download_host.hpp"
#include "downloads/object_key.hpp"
#include "platform/known_folders.hpp"

namespace dv::downloads {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTooLargeText = "安装包超过大小限制";

[[noreturn]] void fail(std::string text) { throw CommandFailure(std::move(text)); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // the bytes of a non-ASCII name would be where char is signed.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The temporary file: made new (never an existing file or link), deleted on any failure unless it
// has been kept.
class PartialFile {
 public:
  explicit PartialFile(fs::path path) : path_(std::move(path)) {}
  ~PartialFile() {
    if (fd_ >= 0) ::close(fd_);
    // A descriptor of -1 means this object created nothing, so a file that made create() fail is
    // not deleted here.
    if (fd_ >= 0 && !keep_) ::unlink(path_.c_str());
  }
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  // Each answers the system's error text on failure.
  Expected<void> create() {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) return unexpected(os_error_text(errno));
    return {};
  }
  Expected<void> write(std::string_view bytes) {
    // A write may take only part of the bytes, so the loop drops what was taken and offers the
    // rest; an interrupted call took nothing and is repeated.
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return unexpected(os_error_text(errno));
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  // Flushed to disk and renamed over `target` in one step; on failure the verified file stays.
  Expected<void> commit(const fs::path& target) {
    keep_ = true;
    // The flush comes before the rename, so the final name is not given to data still waiting to
    // reach the disk. Both paths lie in one folder, which keeps the rename within one file system.
    if (::fsync(fd_) != 0) return unexpected(os_error_text(errno));
    if (::rename(path_.c_str(), target.c_str()) != 0) return unexpected(os_error_text(errno));
    return {};
  }

 private:
  fs::path path_;
  int fd_ = -1;
  bool keep_ = false;
};

// Downloads of one local name share its temporary path, so they take turns: otherwise a second one
// would delete the first's temporary file and start its own there, and the first would rename that
// unfinished, unverified file over the installer's name.
class NameTurn {
 public:
  explicit NameTurn(fs::path path) : path_(std::move(path)) {
    std::unique_lock lock(mutex_);
    // All names share one condition variable, so a wake-up may concern another path; the predicate
    // looks again before this turn is taken.
    turn_.wait(lock, [&] { return !busy_.contains(path_); });
    busy_.insert(path_);
  }
  ~NameTurn() {
    {
      std::lock_guard lock(mutex_);
      busy_.erase(path_);
    }
    // Every waiter is woken, since waking just one could pick a download whose own path is still
    // busy and leave the right one asleep.
    turn_.notify_all();
  }
  NameTurn(const NameTurn&) = delete;
  NameTurn& operator=(const NameTurn&) = delete;

 private:
  fs::path path_;
  static inline std::mutex mutex_;
  static inline std::condition_variable turn_;
  static inline std::set<fs::path> busy_;
};

}  // namespace

void check_installer_platform(std::string_view platform) {
  if (platform != "windows" && platform != "macos" && platform != "linux") fail("Unsupported platform");
}

fs::path user_downloads_dir() {
  if (auto dir = platform::downloads_folder()) {
    std::error_code ec;
    // The error is ignored here because the directory test below decides: a folder that cannot be
    // made falls through to the temporary one.
    fs::create_directories(*dir, ec);
    if (fs::is_directory(*dir, ec)) return *dir;
  }
  std::error_code ec;
  return fs::temp_directory_path(ec);
}

// A total of 0 stands for an unknown size and gives null for both total and percent. Otherwise the
// percentage is rounded down, so 1 of 3 bytes gives 33, and capped at 100 in case more bytes
// arrive than were announced.
Json download_progress(std::uint64_t downloaded, std::uint64_t total, std::string_view filename) {
  Json payload;
  payload["downloaded"] = downloaded;
  if (total == 0) {
    payload["total"] = nullptr;
    payload["percent"] = nullptr;
  } else {
    payload["total"] = total;
    payload["percent"] = std::min<std::uint64_t>(100, downloaded * 100 / total);
  }
  payload["filename"] = filename;
  return payload;
}

fs::path download_installer(const DownloadSettings& settings, const InstallerRequest& request,
                            const std::optional<fs::path>& downloads_dir_choice,
                            const std::function<void(const Json&)>& progress) {
  check_installer_platform(request.platform);
  validate_object_key(request.filename, 256);
  // Parsed here only to refuse a bad digest early; the second parse of the same text below can
  // therefore be dereferenced without a test.
  if (!parse_sha256_text(request.sha256)) fail("A valid SHA-256 is required");
  const std::string lower = ascii_lower(request.filename);
  if (lower.size() < 4 || !(lower.ends_with(".exe") || lower.ends_with(".msi") || lower.ends_with(".dmg")))
    fail("安装包文件类型不受支持");
  // Sub-folders stay in the URL but not on disk: "win/Setup.exe" is saved as "Setup.exe" directly
  // in the downloads folder.
  const auto slash = request.filename.rfind('/');
  const std::string local = slash == std::string::npos ? request.filename : request.filename.substr(slash + 1);
  if (local.empty() || local == "." || local == "..") fail("非法文件名");

  const fs::path downloads_dir = downloads_dir_choice ? *downloads_dir_choice : user_downloads_dir();
  const fs::path final_path = downloads_dir / local;
  const fs::path partial_path = downloads_dir / ("." + local + ".download");
  // Declared before the partial file and so destroyed after it: the temporary file is closed, and
  // removed if need be, before the next download of this name may start.
  const NameTurn turn(partial_path);
  ::unlink(partial_path.c_str());  // a leftover of an earlier try; it is usually not there
  PartialFile partial(partial_path);

  const auto url = download_object_url(settings.host, "Dorvalink/app/" + request.platform + "/" + request.filename);
  const auto options =
      download_options(settings, url, settings.installer_connect_timeout, settings.installer_total_timeout);
  const Sha256Digest expected = *parse_sha256_text(request.sha256);

  Sha256Stream digest;
  std::uint64_t total = 0, downloaded = 0;
  std::optional<std::string> refusal;
  // The first failing test wins, and the file is created only in the last branch, so a refused
  // response leaves nothing on disk.
  const auto on_head = [&](const platform::HttpHead& head) {
    if (head.status < 200 || head.status > 299)
      refusal = "下载失败：HTTP " + std::to_string(head.status);
    else if (!from_download_host(head, settings.host))
      refusal = "下载来源不受信任";
    else if (head.content_length && *head.content_length > kInstallerLimit)
      refusal = std::string(kTooLargeText);
    else if (auto created = partial.create(); !created)
      refusal = std::move(created).error();
    total = head.content_length.value_or(0);
    return !refusal;
  };
  // The count saturates instead of wrapping, so an overflow still lands above the limit. The limit
  // is tested again here because the head may carry no length: exactly 536870912 bytes pass, one
  // more is refused before it is hashed or written.
  const auto on_chunk = [&](std::string_view chunk) {
    const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - downloaded;
    downloaded += std::min<std::uint64_t>(room, chunk.size());
    if (downloaded > kInstallerLimit)
      refusal = std::string(kTooLargeText);
    else {
      digest.update(chunk);
      if (auto written = partial.write(chunk); !written) refusal = std::move(written).error();
    }
    if (refusal) return false;
    progress(download_progress(downloaded, total, local));
    return true;
  };
  const auto result = platform::http_get(options, on_head, on_chunk);
  // The stopped case dereferences the refusal, so it relies on http_get reporting that end only
  // after a callback returned false. The other failures carry the transfer's own error text.
  switch (result.end) {
    case platform::HttpGetResult::End::complete:
      break;
    case platform::HttpGetResult::End::stopped:
      fail(*refusal);
    case platform::HttpGetResult::End::not_built:
      fail(result.error);
    case platform::HttpGetResult::End::failed:
      fail((result.head_seen ? "读取失败：" : "连接失败：") + result.error);
  }
  // A mismatch throws before commit, so the partial file's destructor deletes what was downloaded.
  if (digest.finish() != expected) fail("文件校验失败（SHA-256 不一致），请重试");
  if (auto committed = partial.commit(final_path); !committed) fail(committed.error());
  if (settings.reveal_folder) settings.reveal_folder(downloads_dir);
  return final_path;
}

}  // namespace dv::downloads
