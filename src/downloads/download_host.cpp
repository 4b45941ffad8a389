/*
 * Fetches one object into memory while two callbacks guard the transfer. The head callback judges
 * status, origin and announced length before body data is accepted, and the chunk callback
 * enforces the limit on what really arrives. Either one stops the transfer by storing a reason and
 * returning false, and that reason becomes the thrown failure.
 */
#include "downloads/download_host.hpp"

#include <optional>

#include "commands/command_failure.hpp"
#include "downloads/object_key.hpp"

namespace dv::downloads {

bool from_download_host(const platform::HttpHead& head, std::string_view host) {
  return head.scheme == "https" && head.host == host;
}

platform::HttpGetOptions download_options(const DownloadSettings& settings, std::string url,
                                          std::chrono::milliseconds connect_timeout,
                                          std::chrono::milliseconds total_timeout) {
  platform::HttpGetOptions options;
  options.url = std::move(url);
  options.connect_timeout = connect_timeout;
  options.total_timeout = total_timeout;
  options.ca_file = settings.ca_file;
  options.connect_to = settings.connect_to;
  return options;
}

std::string fetch_object(const DownloadSettings& settings, std::string_view key, std::uint64_t limit) {
  const auto options = download_options(settings, download_object_url(settings.host, key),
                                        settings.fetch_connect_timeout, settings.fetch_total_timeout);
  std::string body;
  std::optional<std::string> refusal;  // why the transfer was stopped
  const auto on_head = [&](const platform::HttpHead& head) {
    // The first matching reason wins: a 404 from a foreign host is reported as "HTTP 404". The
    // length is checked before it is used to reserve memory.
    if (head.status < 200 || head.status > 299)
      refusal = "HTTP " + std::to_string(head.status);
    else if (!from_download_host(head, settings.host))
      refusal = "unexpected download origin";
    else if (head.content_length && *head.content_length > limit)
      refusal = std::string(kTooLarge);
    else if (head.content_length)
      body.reserve(static_cast<std::size_t>(*head.content_length));
    return !refusal;
  };
  const auto on_chunk = [&](std::string_view chunk) {
    // The announced length may be absent, so the received bytes are counted too. The body never
    // exceeds the limit, so the subtraction cannot wrap: with a limit of 10 and 8 bytes held, a
    // chunk of 2 fits and one of 3 is refused.
    if (chunk.size() > limit - body.size()) {
      refusal = std::string(kTooLarge);
      return false;
    }
    body.append(chunk);
    return true;
  };
  const auto result = platform::http_get(options, on_head, on_chunk);
  switch (result.end) {
    case platform::HttpGetResult::End::complete:
      return body;
    case platform::HttpGetResult::End::stopped:
      // A stop comes from a callback that returned false, and both set the reason first, so it is
      // present here.
      throw CommandFailure(*refusal);
    case platform::HttpGetResult::End::not_built:
      throw CommandFailure(result.error);
    case platform::HttpGetResult::End::failed:
      break;
  }
  throw CommandFailure("download failed: " + result.error);
}

Task<std::string> fetch_from_download_host(Runtime& runtime, std::string key, std::uint64_t limit) {
  auto job = [settings = download_settings(), key = std::move(key), limit] {
    return fetch_object(settings, key, limit);
  };
  co_return co_await runtime.blocking(std::move(job));
}

}  // namespace dv::downloads
