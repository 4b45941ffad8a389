#pragma once
// The one-shot fetcher every small download uses: a whole object from the download host, as bytes,
// under a size limit. Failures are thrown as CommandFailure with the text the page shows.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/runtime.hpp"
#include "downloads/download_settings.hpp"
#include "platform/http_client.hpp"

namespace dv::downloads {

inline constexpr std::uint64_t kMiB = 1024 * 1024;
inline constexpr std::string_view kTooLarge = "download is larger than the allowed limit";

// Blocking: fetches `key` with the given settings. The body is never held past `limit` bytes: an
// announced or received length over the limit ends the transfer.
std::string fetch_object(const DownloadSettings& settings, std::string_view key, std::uint64_t limit);

// fetch_object with the settings in force, on the runtime's blocking pool.
Task<std::string> fetch_from_download_host(Runtime& runtime, std::string key, std::uint64_t limit);

// The response came from https on the download host itself (the port is not compared).
bool from_download_host(const platform::HttpHead& head, std::string_view host);

// The client's options for a URL of the download host under these settings and time limits.
platform::HttpGetOptions download_options(const DownloadSettings& settings, std::string url,
                                          std::chrono::milliseconds connect_timeout,
                                          std::chrono::milliseconds total_timeout);

}  // namespace dv::downloads
