/*
 * Turns the values fixed by the build into the AppContext the program starts with.
 * build_app_context parses the version and checks both URLs first, so a malformed value throws
 * before the context is filled. The content security policy is built once as a map and then joined
 * into header text, and the context carries both forms, which therefore agree. Nothing here keeps
 * state between calls except the compiled patterns.
 */
#include "main/app_config.hpp"

#include "downloads/build_settings.hpp"
#include "main/window_icon.hpp"

#include <regex>

namespace dv {

BuildSettings built_in_settings() { return {DV_APP_VERSION, DV_DEV_URL, DV_HOME_PAGE_ORIGIN, DV_DEVTOOLS_ON != 0}; }

// Groups 1 to 3 are the numbers, 4 the pre-release and 5 the build, the last two empty when
// absent: "1.4.0-beta.2+7" gives 1, 4, 0, "beta.2" and "7", while "01.4.0" throws for its leading
// zero.
SemanticVersion parse_semantic_version(std::string_view text) {
  // Semantic Versioning 2.0.0: numbers without leading zeros, optional pre-release and build.
  static const std::regex re(
      R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
      R"((?:-((?:0|[1-9]\d*|\d*[A-Za-z-][0-9A-Za-z-]*)(?:\.(?:0|[1-9]\d*|\d*[A-Za-z-][0-9A-Za-z-]*))*))?)"
      R"((?:\+([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?$)");
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(text.begin(), text.end(), m, re))
    throw MalformedConfig("the built-in version \"" + std::string(text) + "\" is not a semantic version");
  // The pattern lets through digits only but sets no limit on their count, so a number too large
  // for unsigned long is the one conversion error left.
  try {
    return {std::stoul(m[1].str()), std::stoul(m[2].str()), std::stoul(m[3].str()), m[4].str(), m[5].str()};
  } catch (const std::out_of_range&) {
    throw MalformedConfig("the built-in version \"" + std::string(text) + "\" has a number out of range");
  }
}

void check_url(std::string_view text) {
  static const std::regex re(R"(^(https?)://([A-Za-z0-9.-]+|\[[0-9A-Fa-f:.]+\])(:([0-9]{1,5}))?(/[^\s]*)?$)");
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(text.begin(), text.end(), m, re) || (m[4].matched && std::stoul(m[4].str()) > 65535))
    throw MalformedConfig("the built-in URL \"" + std::string(text) + "\" does not parse");
}

// The home page origin is appended to connect-src as it stands, so it must be a single source
// without spaces or semicolons.
std::map<std::string, std::string> content_security_policy(std::string_view home_page_origin) {
  return {
      {"base-uri", "'self'"},
      {"connect-src", "ipc: http://ipc.localhost http://127.0.0.1:9753 " + std::string(home_page_origin)},
      {"default-src", "'self' customprotocol: asset:"},
      {"frame-ancestors", "'none'"},
      {"img-src", "'self' customprotocol: asset: blob: data:"},
      {"object-src", "'none'"},
  };
}

// The map iterates by name, so equal directives give equal text. The separator stands only between
// entries, and an empty map gives an empty string.
std::string csp_header(const std::map<std::string, std::string>& directives) {
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name + " " + sources;
  }
  return out;
}

// The dimensions are stated by hand, so the embedded pixels must come to 32 × 32 × 4 = 4096 bytes.
shell::Icon default_window_icon() {
  const auto rgba = window_icon_rgba();
  return {32, 32, std::vector<std::uint8_t>(rgba.begin(), rgba.end())};
}

AppContext build_app_context(std::span<const embed::Asset> assets, const BuildSettings& settings) {
  AppContext ctx;
  // The package information takes the parsed version, the shell identity the original text.
  const SemanticVersion version = parse_semantic_version(settings.version);
  check_url(settings.dev_url);
  check_url(settings.home_page_origin);

  ctx.shell.identity = {"Dorvalink Studio", "com.dorvalink.studio", settings.version};
  shell::WindowOptions main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Dorvalink Studio";
  main.size = {1280, 720};
  main.min_size = shell::Size{1024, 640};
  ctx.shell.windows.push_back(main);
  ctx.csp = content_security_policy(settings.home_page_origin);
  ctx.shell.csp = csp_header(ctx.csp);
  ctx.shell.assets = assets;
  ctx.shell.default_icon = default_window_icon();
  ctx.shell.devtools = settings.devtools;
  ctx.shell.test_probe = downloads::build::kTestSettings;

  ctx.package = {"Dorvalink Studio",
                 version,
                 {"you"},
                 "Configuration tool for a programmable keyboard and console of its agent monitor",
                 "app"};
  ctx.dev_url = settings.dev_url;
  ctx.capabilities = {"default", "floating-detail"};
  ctx.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};
  return ctx;
}

}  // namespace dv
