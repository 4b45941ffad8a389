// Reading the Node.js distribution's index and checksum list, and the link rule of the unpacking.
#include "cli_setup/node_release.hpp"
#include "cli_setup/safe_extract.hpp"
#include "commands/command_failure.hpp"

#include <gtest/gtest.h>

namespace dv::cli_setup {
namespace {

// Runs the distribution's text readers and the link rule on fixed inputs, with no network and no
// files. The helper folds both outcomes of choosing a version into one string, where "chose "
// keeps a returned version apart from an error text, so one table can cover successes and
// failures. The other tests call their function directly and compare its result.
std::string failure_of(std::string_view index) {
  try {
    return "chose " + choose_lts_version(index);
  } catch (const CommandFailure& e) {
    return e.what();
  }
}

TEST(NodeRelease, TheFirstLongTermReleaseIsChosenAndItsVersionMustBeAPlainRelease) {
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"version":"v23.1.0","lts":false},{"version":"v22.1.0","lts":7},{"version":"v20.11.1","lts":"Iron"},
          {"version":"v18.0.0","lts":"Hydrogen"}])",
       "chose v20.11.1"},
      // The first release with a text "lts" decides, even when its version is unusable.
      {R"([{"version":7,"lts":"Iron"},{"version":"v20.11.1","lts":"Iron"}])", "没有解析到 Node LTS 版本"},
      {R"([{"version":"v20.11.1/../../../x","lts":"Iron"}])", "Node 版本列表里的版本号不是 vX.Y.Z 的形式，已中止安装"},
      {R"([{"version":"20.11.1","lts":"Iron"}])", "Node 版本列表里的版本号不是 vX.Y.Z 的形式，已中止安装"},
      {R"([{"version":"v20.11.1","lts":false}])", "没有解析到 Node LTS 版本"},
      {R"([])", "没有解析到 Node LTS 版本"},
      {R"({"version":"v20.11.1","lts":"Iron"})", "没有解析到 Node LTS 版本"},
  };
  for (const auto& [index, expected] : cases) EXPECT_EQ(failure_of(index), expected) << index;
  // The rest of the message depends on the JSON parser, so only its beginning is compared.
  EXPECT_EQ(failure_of("<html>").rfind("解析 Node 版本列表失败：", 0), 0u);
}

TEST(NodeRelease, ReleaseVersionsAreVAndThreeNumbers) {
  for (const char* good : {"v20.11.1", "v0.0.0", "v100.200.300"}) EXPECT_TRUE(is_release_version(good)) << good;
  // Each entry breaks one part of the form: too few or too many numbers, an empty number, a wrong
  // first letter or something after the end. The last one is well formed but for its line break.
  for (const char* bad : {"", "v", "v20", "v20.11", "v20.11.1.2", "v20..1", "v.1.1", "v20.11.1 ", "V20.11.1",
                          "v20.11.1-rc", "v20.11.1/..", "v2\x30.1.1\n"})
    EXPECT_FALSE(is_release_version(bad)) << bad;
}

TEST(NodeRelease, TheChecksumEntryMatchesTheNameExactlyAndGivesALowerCaseDigest) {
  // The lines before the match differ in letter case, are blank or have a single field. The
  // matching line has a tab, a further field and a Windows line ending, none of which may end up
  // in the name or digest.
  const std::string list =
      "AAAA  NODE-v20.11.1-linux-x64.tar.xz\n"
      "\n"
      "lonely\n"
      "BBbb\tnode-v20.11.1-linux-x64.tar.xz  extra\r\n"
      "cccc  node-v20.11.1-linux-x64.tar.xz\n";
  // Two lines carry this exact name; the first wins, and its BBbb comes back as bbbb.
  EXPECT_EQ(find_checksum_entry(list, "node-v20.11.1-linux-x64.tar.xz"), "bbbb");
  // The name asked for is only the beginning of a listed one, which is not a match.
  EXPECT_EQ(find_checksum_entry(list, "node-v20.11.1-linux-x64.tar"), std::nullopt);
  EXPECT_EQ(find_checksum_entry("", "x"), std::nullopt);
}

TEST(SafeExtract, ALinkMayClimbNoHigherThanItsOwnFolderAndThenOnlyDescend) {
  // The entry node/bin/npm lies two folders deep, so "../../node" comes back to the root and is
  // allowed, while a third ".." would leave it. For "top" the depth is zero: "." stays and ".."
  // does not.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"node/bin/npm", "../lib/node_modules/npm/bin/npm-cli.js", true},
      {"node/bin/npm", "../../node/lib/npm-cli.js", true},
      {"node/bin/npm", "npm-cli.js", true},
      {"node/bin/npm", "./npm-cli.js", true},
      {"node/bin/npm", "../../../etc/passwd", false},
      {"node/bin/npm", "/usr/bin/npm", false},
      {"node/bin/npm", "", false},
      // A ".." after a name could climb out through a link to ".".
      {"node/bin/npm", "here/../../x", false},
      {"top", "..", false},
      {"top", ".", true},
  };
  for (const auto& [entry, target, inside] : cases)
    EXPECT_EQ(link_stays_inside(entry, target), inside) << entry << " -> " << target;
}

}  // namespace
}  // namespace dv::cli_setup
