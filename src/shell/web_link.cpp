/*
 * Tests an address by its prefix alone; nothing after the scheme is parsed.
 */
#include "shell/web_link.hpp"

#include <algorithm>
#include <cctype>

namespace dv::shell {
namespace {

// `prefix` must be lower case, as only `text` is folded.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
           return std::tolower(static_cast<unsigned char>(t)) == p;
         });
}

}  // namespace

bool is_web_link(std::string_view uri) {
  for (std::string_view scheme : {"http://", "https://"})
    if (starts_with_nocase(uri, scheme)) return uri.size() > scheme.size();
  return false;
}

}  // namespace dv::shell
