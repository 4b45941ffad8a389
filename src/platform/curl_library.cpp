/*
 * Loads libcurl at run time with dlopen and fills a table of function pointers that callers use in
 * place of linked symbols. The first call to curl_library() runs load(), which opens the library,
 * resolves the names and then runs libcurl's global initialisation. The outcome, table or error
 * text, stays in a static, so later calls get the same answer without a second attempt.
 */
#include "platform/curl_library.hpp"

#include <dlfcn.h>

#include <string>

namespace dv::platform {
namespace {

template <class Fn>
bool bind(void* library, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(::dlsym(library, name));
  return fn != nullptr;
}

Expected<const CurlLibrary*> load() {
  void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!library) return unexpected(std::string("libcurl cannot be loaded: ") + ::dlerror());
  static CurlLibrary curl;
  // The chain stops at the first name that is missing, so the dlerror() text further down still
  // speaks of that name.
  const bool bound =
      bind(library, "curl_easy_init", curl.easy_init) && bind(library, "curl_easy_cleanup", curl.easy_cleanup) &&
      bind(library, "curl_easy_setopt", curl.easy_setopt) && bind(library, "curl_easy_getinfo", curl.easy_getinfo) &&
      bind(library, "curl_easy_perform", curl.easy_perform) &&
      bind(library, "curl_easy_strerror", curl.easy_strerror) &&
      bind(library, "curl_slist_append", curl.slist_append) &&
      bind(library, "curl_slist_free_all", curl.slist_free_all) && bind(library, "curl_url", curl.url) &&
      bind(library, "curl_url_cleanup", curl.url_cleanup) && bind(library, "curl_url_set", curl.url_set) &&
      bind(library, "curl_url_get", curl.url_get) && bind(library, "curl_free", curl.free);
  decltype(&::curl_global_init) global_init = nullptr;
  if (!bound || !bind(library, "curl_global_init", global_init))
    return unexpected(std::string("libcurl lacks a function the program uses: ") + ::dlerror());
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return unexpected(std::string("libcurl could not start"));
  return &curl;  // the library stays loaded: the process ends with it
}

}  // namespace

Expected<const CurlLibrary*> curl_library() {
  // A static local is initialised once even when several threads arrive together, so
  // curl_global_init is not run twice from here.
  static const Expected<const CurlLibrary*> loaded = load();
  return loaded;
}

}  // namespace dv::platform
