/*
 * Checks the configuration built into the program and the way it is built at startup.
 * build_app_context() turns the embedded assets and the build settings into one AppContext, and
 * throws when a setting is malformed. build_context_on_startup_thread() runs such a builder on a
 * thread of its own and turns a failure into an empty result plus a message on the given stream.
 * The expected values are written out literally, so a version change has to be made here too, in
 * text and in numbers.
 */
#include "main/app_config.hpp"
#include "main/startup.hpp"
#include "main/web_assets.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <sstream>

namespace {

using namespace dv;

TEST(AppConfig, TheBuiltInContext) {
  const AppContext ctx = build_app_context(embed::web::assets());
  EXPECT_EQ(ctx.shell.identity.product_name, "Dorvalink Studio");
  EXPECT_EQ(ctx.shell.identity.identifier, "com.dorvalink.studio");
  EXPECT_EQ(ctx.shell.identity.version, "1.1.5");
  EXPECT_EQ(ctx.package.version.major, 1u);
  EXPECT_EQ(ctx.package.version.minor, 1u);
  EXPECT_EQ(ctx.package.version.patch, 5u);
  // Must stop the test on failure, since the next line takes the first window by index.
  ASSERT_EQ(ctx.shell.windows.size(), 1u);
  const auto& main = ctx.shell.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Dorvalink Studio");
  EXPECT_EQ(main.size.width, 1280);
  EXPECT_EQ(main.size.height, 720);
  ASSERT_TRUE(main.min_size);
  EXPECT_EQ(main.min_size->width, 1024);
  EXPECT_EQ(main.min_size->height, 640);
  EXPECT_FALSE(main.position);
  EXPECT_FALSE(main.center);
  EXPECT_TRUE(main.visible && main.focus && main.resizable && main.decorations);
  EXPECT_FALSE(main.transparent || main.always_on_top || main.skip_taskbar);
  EXPECT_EQ(ctx.capabilities, (std::vector<std::string>{"default", "floating-detail"}));
  EXPECT_EQ(ctx.shell.assets.size(), embed::web::assets().size());
  EXPECT_FALSE(ctx.shell.devtools);  // tests build without the inspector
}

TEST(AppConfig, ThePolicyHasExactlyItsSixDirectives) {
  const auto csp = content_security_policy("https://www.dorvalink.com");
  const std::map<std::string, std::string> expected = {
      {"base-uri", "'self'"},
      {"connect-src", "ipc: http://ipc.localhost http://127.0.0.1:9753 https://www.dorvalink.com"},
      {"default-src", "'self' customprotocol: asset:"},
      {"frame-ancestors", "'none'"},
      {"img-src", "'self' customprotocol: asset: blob: data:"},
      {"object-src", "'none'"},
  };
  EXPECT_EQ(csp, expected);
  // The header text is the map joined in key order, each entry as name, space, value, with "; "
  // between entries and none after the last.
  EXPECT_EQ(build_app_context(embed::web::assets()).shell.csp,
            "base-uri 'self'; connect-src ipc: http://ipc.localhost http://127.0.0.1:9753 https://www.dorvalink.com; "
            "default-src 'self' customprotocol: asset:; frame-ancestors 'none'; "
            "img-src 'self' customprotocol: asset: blob: data:; object-src 'none'");
}

TEST(AppConfig, TheWindowIconIs32By32Rgba) {
  const auto icon = default_window_icon();
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Not a blank placeholder: the corner is transparent, the middle opaque.
  EXPECT_EQ(icon.rgba[3], 0);
  // Four bytes a pixel with alpha last: row 16, column 16 is pixel 16 * 32 + 16 = 528, and its
  // alpha is byte 528 * 4 + 3 = 2115.
  EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
}

TEST(AppConfig, VersionsAreSemantic) {
  for (const char* good : {"1.1.5", "0.0.0", "10.20.30", "1.0.0-alpha.1", "1.0.0+build.7", "1.0.0-rc.1+x"})
    EXPECT_NO_THROW(parse_semantic_version(good)) << good;
  // Covers too few and too many parts, leading zeros, an empty suffix after "-" or "+", stray
  // characters, and a major number too large for 64 bits.
  for (const char* bad : {"", "1", "1.1", "1.1.5.0", "01.1.5", "1.1.5-", "1.1.5+", "v1.1.5", "1.1.5 ", "1.x.5",
                          "1.1.05", "99999999999999999999999.0.0"})
    EXPECT_THROW(parse_semantic_version(bad), MalformedConfig) << bad;
}

// Each row spoils one value and leaves the other two good: a version of two parts, a URL without
// its scheme, a port above 65535, and an origin without its scheme. The exit code is compared as a
// constant; no process is ended here.
TEST(AppConfig, AMalformedBuiltInValueStopsTheStartWith101) {
  struct Case {
    BuildSettings settings;
  } cases[] = {
      {{"1.1", "http://localhost:5173/", "https://www.dorvalink.com"}},
      {{"1.1.5", "localhost:5173", "https://www.dorvalink.com"}},
      {{"1.1.5", "http://localhost:99999/", "https://www.dorvalink.com"}},
      {{"1.1.5", "http://localhost:5173/", "www.dorvalink.com"}},
  };
  for (const auto& c : cases) {
    std::ostringstream err;
    const auto ctx =
        build_context_on_startup_thread([&] { return build_app_context(embed::web::assets(), c.settings); }, err);
    EXPECT_FALSE(ctx);
    EXPECT_NE(err.str().find("building the application configuration failed"), std::string::npos) << err.str();
  }
  EXPECT_EQ(kStartFailedExitCode, 101);
}

TEST(AppConfig, TheConfigurationThreadHasAn8MiBStackAndItsOwnName) {
  std::ostringstream err;
  std::size_t stack = 0;
  char name[16] = {};
  const auto ctx = build_context_on_startup_thread(
      [&] {
        // Has to be read inside the builder, because pthread_self() names the calling thread and
        // only the builder runs on the configuration thread. The results reach the test through
        // the captured references.
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        // pthread_getattr_np may allocate inside attr, so it is released once the stack size has
        // been copied out.
        pthread_attr_destroy(&attr);
        pthread_getname_np(pthread_self(), name, sizeof name);
        return build_app_context(embed::web::assets());
      },
      err);
  EXPECT_TRUE(ctx);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_STREQ(name, "app-context");
}

}  // namespace
