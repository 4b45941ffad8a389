/*
 * Performs one blocking HTTPS GET through the libcurl function table and reports how it ended.
 * http_get sets up a fresh handle, decides whether a proxy may be used, and runs the transfer;
 * libcurl then calls on_header and on_body, which pass the head and the body chunks to the
 * caller's callbacks. A Transfer on http_get's stack is the state both sides share: the callbacks
 * record there whether a head was seen, whether the caller stopped and what was thrown, and
 * http_get turns that into the result.
 */
#include "platform/http_client.hpp"

#include "platform/curl_library.hpp"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>

namespace dv::platform {
namespace {

struct Transfer {
  const CurlLibrary* lib = nullptr;
  CURL* curl = nullptr;
  const std::function<bool(const HttpHead&)>* on_head = nullptr;
  const std::function<bool(std::string_view)>* on_chunk = nullptr;
  bool head_seen = false;
  bool stopped = false;
  std::exception_ptr thrown;  // from a callback: no exception may cross libcurl's C frames
};

// Runs a caller's callback for libcurl: its false, or an exception it throws, stops the transfer.
template <class F>
size_t guarded(Transfer& t, size_t bytes, F&& callback) {
  // libcurl ends a transfer with a write error when a callback returns another count than it was
  // offered, so returning 0 is how the stop is signalled. The stopped flag lets http_get tell this
  // from a real failure.
  try {
    if (callback()) return bytes;
  } catch (...) {
    t.thrown = std::current_exception();
  }
  t.stopped = true;
  return 0;
}

// localhost, 127.0.0.0/8 and ::1: never through a proxy, whatever the environment says.
bool loopback_host(std::string host) {
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // A URL writes an IPv6 host in brackets: "[::1]" becomes "::1" before the comparison.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const bool ipv4 = std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
  return host == "localhost" || host.ends_with(".localhost") || host == "::1" || (ipv4 && host.starts_with("127."));
}

bool goes_direct(const CurlLibrary& lib, const HttpGetOptions& options) {
  if (!options.connect_to.empty()) return true;  // an address of its own: a proxy could not honour it
  std::unique_ptr<CURLU, decltype(lib.url_cleanup)> url(lib.url(), lib.url_cleanup);
  if (!url || lib.url_set(url.get(), CURLUPART_URL, options.url.c_str(), 0) != CURLUE_OK) return true;
  char* host = nullptr;
  const bool read = lib.url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host;
  const bool direct = !read || loopback_host(host);
  lib.free(host);
  return direct;
}

void parse_origin(const CurlLibrary& lib, HttpHead& head) {
  std::unique_ptr<CURLU, decltype(lib.url_cleanup)> url(lib.url(), lib.url_cleanup);
  if (!url || lib.url_set(url.get(), CURLUPART_URL, head.effective_url.c_str(), 0) != CURLUE_OK) return;
  auto part = [&](CURLUPart which) {
    char* text = nullptr;
    std::string out;
    // libcurl allocates the text it hands out, so it is copied before being freed; a part that
    // cannot be read comes back empty.
    if (lib.url_get(url.get(), which, &text, 0) == CURLUE_OK && text) out = text;
    lib.free(text);
    return out;
  };
  head.scheme = part(CURLUPART_SCHEME);
  std::transform(head.scheme.begin(), head.scheme.end(), head.scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  head.host = part(CURLUPART_HOST);
}

// The blank line that ends a head: hand the head over, unless it was an interim 1xx response.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // libcurl calls this once per header line, so the other lines are accepted unread and the head
  // is built from the handle's own info at the blank one.
  if (line != "\r\n" && line != "\n") return size * count;
  const CurlLibrary& lib = *t.lib;
  long status = 0;
  lib.easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  // After a 100 Continue another head follows; passing this one on would give the caller two heads
  // for one request.
  if (status >= 100 && status < 200) return size * count;
  HttpHead head;
  head.status = status;
  char* url = nullptr;
  if (lib.easy_getinfo(t.curl, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) head.effective_url = url;
  parse_origin(lib, head);
  // libcurl reports -1 for an unknown length, which leaves content_length empty; an announced
  // length of 0 is kept as 0.
  curl_off_t length = -1;
  if (lib.easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
    head.content_length = static_cast<std::uint64_t>(length);
  t.head_seen = true;
  return guarded(t, size * count, [&] { return (*t.on_head)(head); });
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  return guarded(t, size * count, [&] { return (*t.on_chunk)(std::string_view(data, size * count)); });
}

}  // namespace

HttpGetResult http_get(const HttpGetOptions& options, const std::function<bool(const HttpHead&)>& on_head,
                       const std::function<bool(std::string_view)>& on_chunk) {
  HttpGetResult result;
  const auto loaded = curl_library();
  if (!loaded) {
    result.end = HttpGetResult::End::not_built;
    result.error = loaded.error();
    return result;
  }
  const CurlLibrary& lib = **loaded;
  std::unique_ptr<CURL, decltype(lib.easy_cleanup)> curl(lib.easy_init(), lib.easy_cleanup);
  if (!curl) {
    result.end = HttpGetResult::End::not_built;
    result.error = "the HTTP client could not be created";
    return result;
  }
  std::unique_ptr<curl_slist, decltype(lib.slist_free_all)> connect_to(nullptr, lib.slist_free_all);
  // libcurl keeps the pointer to this list rather than a copy, so the owner has to live until
  // easy_perform is done.
  if (!options.connect_to.empty()) connect_to.reset(lib.slist_append(nullptr, options.connect_to.c_str()));

  Transfer transfer{&lib, curl.get(), &on_head, &on_chunk};
  char error[CURL_ERROR_SIZE] = {};
  CURLcode set = CURLE_OK;
  // The first option that fails is remembered and the later ones are skipped, so one check after
  // the last option is enough. easy_setopt is variadic and converts nothing: numbers must be
  // passed as long, hence 0L and the casts.
  auto opt = [&](CURLoption option, auto value) {
    if (set == CURLE_OK) set = lib.easy_setopt(curl.get(), option, value);
  };
  opt(CURLOPT_ERRORBUFFER, error);
  opt(CURLOPT_URL, options.url.c_str());
  opt(CURLOPT_PROTOCOLS_STR, "https");
  opt(CURLOPT_FOLLOWLOCATION, 0L);
  if (goes_direct(lib, options))
    opt(CURLOPT_PROXY, "");  // an empty proxy also turns off the *_proxy environment variables
  else
    opt(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // the proxy's answer to CONNECT is not the response
  opt(CURLOPT_NOSIGNAL, 1L);
  opt(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  opt(CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  opt(CURLOPT_HEADERFUNCTION, &on_header);
  opt(CURLOPT_HEADERDATA, &transfer);
  opt(CURLOPT_WRITEFUNCTION, &on_body);
  opt(CURLOPT_WRITEDATA, &transfer);
  if (!options.ca_file.empty()) {
    opt(CURLOPT_CAINFO, options.ca_file.c_str());
    // Clearing the certificate directory as well keeps the system's store from being consulted
    // beside the given file.
    opt(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  if (connect_to) opt(CURLOPT_CONNECT_TO, connect_to.get());
  if (set != CURLE_OK) {
    result.end = HttpGetResult::End::not_built;
    result.error = lib.easy_strerror(set);
    return result;
  }

  const CURLcode done = lib.easy_perform(curl.get());
  // By now libcurl's frames have been left, so the exception can continue to the caller; the
  // handle and the list are released by their owners.
  if (transfer.thrown) std::rethrow_exception(transfer.thrown);
  result.head_seen = transfer.head_seen;
  if (done == CURLE_OK && !transfer.head_seen) {
    result.end = HttpGetResult::End::failed;
    result.error = "the response ended before its head";
  } else if (done == CURLE_OK) {
    result.end = HttpGetResult::End::complete;
  } else if (transfer.stopped) {
    result.end = HttpGetResult::End::stopped;
  } else {
    result.end = HttpGetResult::End::failed;
    // The buffer starts empty and is filled only when libcurl has details; otherwise the general
    // text for the code is used.
    result.error = error[0] ? std::string(error) : std::string(lib.easy_strerror(done));
  }
  return result;
}

}  // namespace dv::platform
