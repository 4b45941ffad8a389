#pragma once
// libcurl, loaded when the first request needs it rather than with the program: binding it and the
// TLS, LDAP and SSH libraries it brings (some 4,500 symbols) kept every start waiting, though only
// downloads and manifest checks use it. The package depends on it by name (packaging/shlibdeps.cmake).
#include "core/expected.hpp"

#include <curl/curl.h>

namespace dv::platform {

struct CurlLibrary {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_free) free;
};

// The library, loaded and globally initialised once, for good; or why it cannot be loaded.
Expected<const CurlLibrary*> curl_library();

}  // namespace dv::platform
