#pragma once
// A one-shot HTTPS GET on libcurl: a new handle per call, https only, redirects never followed,
// time-outs for the connection and for the whole transfer. Outside requests take the user's proxy as
// libcurl reads it from the environment (https_proxy or HTTPS_PROXY, all_proxy, no_proxy); a request
// to the loopback interface, or one told where to connect (connect_to), always goes direct. The
// caller sees the response head before any body byte and each body chunk as it arrives, and may
// stop the transfer at either point. Blocking: run it on the blocking pool.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dv::platform {

struct HttpGetOptions {
  std::string url;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{30'000};
  std::string ca_file;     // non-empty: trust this PEM file alone in place of the system's store
  std::string connect_to;  // non-empty: "HOST:PORT:ADDRESS:PORT", connect there for HOST:PORT
};

struct HttpHead {
  long status = 0;
  std::string effective_url;                    // the URL the response came from
  std::string scheme;                           // of effective_url, lower case
  std::string host;                             // of effective_url, as the URL spells it
  std::optional<std::uint64_t> content_length;  // none: not announced
};

struct HttpGetResult {
  enum class End {
    complete,   // the whole body arrived
    stopped,    // the caller's callback stopped the transfer
    failed,     // no response, or the transfer broke off; `error` says why
    not_built,  // the client could not be set up; `error` says why
  };
  End end = End::failed;
  bool head_seen = false;  // a response head reached on_head
  std::string error;       // the client's own error text
};

// on_head runs once, when the final response head is complete; on_chunk once per body chunk.
// Either returning false stops the transfer (End::stopped); an exception either throws stops it
// too and is rethrown from http_get.
HttpGetResult http_get(const HttpGetOptions& options, const std::function<bool(const HttpHead&)>& on_head,
                       const std::function<bool(std::string_view chunk)>& on_chunk);

}  // namespace dv::platform
