/*
 * Checks that the embedded web files are served under the app's own URL scheme exactly as they
 * were built. The files in the build folder are the reference: the tests walk that folder, ask the
 * server for each path and compare status, body, type and policy header. The same walk runs on a
 * plain server and on one that prepares files ahead and then releases them. Further tests cover
 * which URLs name a file, which ones give a 404, and which count as the app's own.
 */
#include "shell/asset_server.hpp"
#include "main/web_assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using dv::shell::AssetServer;

// Binary mode and stream buffer iterators keep each byte, white space included, as the comparison
// needs. A file that cannot be opened gives an empty string.
std::string built_file(const std::filesystem::path& rel) {
  std::ifstream in(std::filesystem::path(DV_WEB_DIST) / rel, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string header(const dv::shell::AssetResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  // A missing header gets a visible text, so it cannot be mistaken for one that is present but
  // empty.
  return "<absent>";
}

// Built on first use and then shared by the tests that need no state of their own; those that
// prepare or release files make their own server.
const AssetServer& server() {
  static const AssetServer s(dv::embed::web::assets(), "default-src 'self'; object-src 'none'");
  return s;
}

// The ASSERT inside leaves only this function, so the caller goes on after a failure. The text in
// how tells which server state failed, since one test runs this walk twice.
void expect_every_built_file(const AssetServer& s, const char* how) {
  std::size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(DV_WEB_DIST)) {
    if (!e.is_regular_file()) continue;
    const auto rel = std::filesystem::relative(e.path(), DV_WEB_DIST);
    // generic_string() gives forward slashes on each platform, as a URL needs.
    const auto r = s.serve("dorvalink://localhost/" + rel.generic_string());
    ASSERT_EQ(r.status, 200) << how << rel;
    EXPECT_EQ(r.body, built_file(rel)) << how << rel;
    EXPECT_EQ(header(r, "Content-Security-Policy"), "default-src 'self'; object-src 'none'");
    EXPECT_EQ(header(r, "Content-Type"), r.mime);
    ++files;
  }
  EXPECT_GE(files, 3u);  // index.html, a script and a style sheet at least
}

TEST(AssetServer, ServesEveryBuiltFileByteForByteWithThePolicy) { expect_every_built_file(server(), "plain: "); }

// Whether a file was prepared yet or not, and after the prepared ones went, the same bytes.
TEST(AssetServer, FilesPreparedAheadServeTheSameBytes) {
  AssetServer s(dv::embed::web::assets(), "default-src 'self'; object-src 'none'");
  s.prepare_ahead();
  expect_every_built_file(s, "prepared: ");
  s.release_prepared();
  expect_every_built_file(s, "released: ");
}

TEST(PreparedAssets, HoldsEachFileDecompressedUntilReleased) {
  const auto assets = dv::embed::web::assets();
  ASSERT_FALSE(assets.empty());
  dv::shell::PreparedAssets prepared(assets);
  // The thread prepares the files in their order: the last one ready means all are.
  while (!prepared.bytes(assets.back())) std::this_thread::yield();
  for (const auto& asset : assets) EXPECT_EQ(prepared.bytes(asset), dv::embed::decompress(asset)) << asset.path;
  // A copy has the same path and content, yet finds nothing: the lookup goes by which object is
  // passed and not by what it holds. Callers must pass an element of the list given to the
  // constructor.
  const dv::embed::Asset copy = assets.front();  // the same file, but not one of those given
  EXPECT_EQ(prepared.bytes(copy), std::nullopt);
  prepared.release();
  for (const auto& asset : assets) EXPECT_EQ(prepared.bytes(asset), std::nullopt) << asset.path;
}

TEST(AssetServer, TheRootAndQueriesServeTheFileTheyName) {
  const auto index = built_file("index.html");
  // An empty path stands for index.html, a query or fragment is cut off before the lookup, and
  // escapes are decoded: %69 is the letter i.
  for (const char* url : {"dorvalink://localhost/", "dorvalink://localhost/index.html?window=floating",
                          "dorvalink://localhost/index.html#top", "dorvalink://localhost/%69ndex.html"}) {
    const auto r = server().serve(url);
    EXPECT_EQ(r.status, 200) << url;
    EXPECT_EQ(r.mime, "text/html") << url;
    EXPECT_EQ(r.body, index) << url;
  }
}

// Paths are matched exactly, not normalised: dot segments, doubled slashes, folders and other
// letter case all miss, even where a file system would find index.html. Escapes that are cut short
// or not hexadecimal miss as well, and so do other hosts, other schemes and a URL with no slash
// after the host. The 404 answer still carries the policy header.
TEST(AssetServer, AnythingElseIsANotFoundWithThePolicy) {
  for (const char* url : {
           "dorvalink://localhost/missing.html",
           "dorvalink://localhost/../index.html",
           "dorvalink://localhost/assets/../index.html",
           "dorvalink://localhost/assets/%2e%2e/index.html",
           "dorvalink://localhost/./index.html",
           "dorvalink://localhost//index.html",
           "dorvalink://localhost/assets",
           "dorvalink://localhost/assets/",
           "dorvalink://localhost/INDEX.HTML",
           "dorvalink://localhost/index.html%00",
           "dorvalink://localhost/..%5Cindex.html",
           "dorvalink://localhost/%zz",
           "dorvalink://localhost/%4",
           "dorvalink://otherhost/index.html",
           "dorvalink://localhost.evil/index.html",
           "dorvalink://localhost",
           "https://localhost/index.html",
       }) {
    const auto r = server().serve(url);
    EXPECT_EQ(r.status, 404) << url;
    EXPECT_EQ(r.body, "not found") << url;
    EXPECT_EQ(header(r, "Content-Security-Policy"), "default-src 'self'; object-src 'none'") << url;
  }
}

// The slash after the host is part of the match. Without it, localhost.evil.com would pass as a
// longer form of localhost.
TEST(AssetServer, AppUrlsAreOurOriginOnly) {
  EXPECT_TRUE(dv::shell::is_app_url("dorvalink://localhost/index.html"));
  EXPECT_FALSE(dv::shell::is_app_url("dorvalink://localhost.evil.com/index.html"));
  EXPECT_FALSE(dv::shell::is_app_url("dorvalink://localhost"));
  EXPECT_FALSE(dv::shell::is_app_url("http://localhost/index.html"));
  EXPECT_FALSE(dv::shell::is_app_url("about:blank"));
}

}  // namespace
