#pragma once
// The program's built-in application configuration: identity, the main window, the content
// security policy, capabilities, icons and the embedded pages. Fixed when the program is built.
#include "core/embedded.hpp"
#include "shell/shell.hpp"

#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dv {

// Values that come from the build (CMake).
struct BuildSettings {
  std::string version;           // a semantic version
  std::string dev_url;           // the development server, used by development builds only
  std::string home_page_origin;  // the maker's home page (an https origin), allowed for connect-src
  bool devtools = false;
};
BuildSettings built_in_settings();

struct SemanticVersion {
  unsigned long major = 0, minor = 0, patch = 0;
  std::string pre_release, build;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::vector<std::string> authors;
  std::string description;
  std::string internal_name;
};

struct AppContext {
  shell::Context shell;
  PackageInfo package;
  std::string dev_url;
  std::vector<std::string> capabilities;  // names of the permission sets, in order
  std::vector<std::string> bundle_icons;
  std::map<std::string, std::string> csp;  // directive → sources
};

// A malformed built-in value (the version, the development URL): the start must stop.
struct MalformedConfig : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws MalformedConfig when a built-in value does not parse.
SemanticVersion parse_semantic_version(std::string_view text);
void check_url(std::string_view text);

std::map<std::string, std::string> content_security_policy(std::string_view home_page_origin);
std::string csp_header(const std::map<std::string, std::string>& directives);

// The default window icon: 32 × 32 RGBA, embedded.
shell::Icon default_window_icon();

// Assembles the whole context from the page assets; throws MalformedConfig.
AppContext build_app_context(std::span<const embed::Asset> assets, const BuildSettings& settings = built_in_settings());

}  // namespace dv
