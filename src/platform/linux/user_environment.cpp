/*
 * Sets HOME from the user's passwd entry when it is unset or empty, provided that entry names a
 * directory.
 */
#include "platform/user_environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace dv::platform {

void fill_missing_home() {
  const char* home = std::getenv("HOME");
  if (home && *home) return;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) ::setenv("HOME", pw->pw_dir, 1);
}

}  // namespace dv::platform
