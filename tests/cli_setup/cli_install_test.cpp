// Installing a tool against a Node.js distribution served by the local HTTPS host.
#include "cli_setup/cli_install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <vector>

#include "cli_setup/node_dist_fixture.hpp"
#include "commands/command_failure.hpp"

namespace dv::cli_setup {
namespace {
namespace fs = std::filesystem;
using test::kNodeArchiveKey;
using test::read_all;
using test::sha256_hex;
using test::TarEntry;

// The host's scripted answers are keyed by path with the leading slash, while its request counts
// are asked for without it.
const std::string kArchivePath = "/" + kNodeArchiveKey;
const std::string kTop = test::kNodeTop;

// A search and install settings confined to a temporary folder, with the local host as the
// download source. Members are initialised in the order they are declared, so dir must stay above
// app, whose path is built from it.
struct CliInstallTest : ::testing::Test {
  test::TempDir dir;
  test::NodeDist dist;
  CliSearch search;
  CliInstallSettings settings;
  fs::path app = dir.path / "app";
  std::mutex steps_mutex;
  std::vector<std::string> steps;
  // Repeated reports of one step collapse into a single entry: node-download, node-download,
  // node-unpack is kept as two steps. The tests can then compare the order without depending on
  // how often progress is reported.
  InstallProgress progress = [this](std::string_view step, std::uint64_t, std::optional<std::uint64_t>) {
    const std::lock_guard lock(steps_mutex);
    if (steps.empty() || steps.back() != step) steps.emplace_back(step);
  };

  CliInstallTest() {
    search.home = dir.path / "home";
    search.path_folders = {dir.path / "home/.local/bin"};  // where the tools go: the replies need no note
    search.portable_node = app / "node";
    // Left empty so that a tool or npm installed on the machine running the tests cannot decide
    // the result.
    search.system_folders = {};
    settings.node.base = "https://dl.test";
    settings.node.ca_file = dist.host.ca_file();
    settings.node.connect_to = dist.host.connect_to();
  }

  // Folds both outcomes into one string to compare: a success begins with "ok ", a CommandFailure
  // is its bare text. Another kind of exception passes through and fails the test.
  std::string install(std::string_view id) {
    try {
      return "ok " + install_cli_tool(id, search, settings, progress);
    } catch (const CommandFailure& e) {
      return e.what();
    }
  }

  std::vector<std::string> app_entries() const {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error_code form a missing folder gives an empty list instead of an exception, so
    // "nothing was written" also holds when app was never created.
    for (const auto& e : fs::directory_iterator(app, ec)) names.push_back(e.path().filename().string());
    return names;
  }
};

// Starts with neither a tool nor npm to be found, then installs two tools in a row to show that
// the second reuses what the first downloaded.
TEST_F(CliInstallTest, WithoutNpmThePrivateNodeIsInstalledOnceAndItsNpmInstallsTheTool) {
  dist.serve(dist.release());
  // Takes ~/.local/bin off the search path, which makes the reply carry the note about where the
  // tool went.
  search.path_folders.clear();
  // Where the tools went, which is not on this search path.
  const std::string went = "（已安装到 " + (dir.path / "home/.local/bin").string() +
                           "，它不在 PATH 中：在自己的终端里使用前，请把它加入 PATH）";
  EXPECT_EQ(install("codex"), "ok Codex 安装完成，请点「打开终端」完成首次登录" + went);

  const fs::path node = app / "node";
  EXPECT_TRUE(fs::is_regular_file(node / "bin" / "node"));
  // The link is relative to node/bin, so it leads to node/lib wherever the node folder itself
  // stands.
  EXPECT_EQ(fs::read_symlink(node / "bin" / "npm"), "../lib/node_modules/npm/bin/npm-cli.js");
  EXPECT_EQ(app_entries(), std::vector<std::string>{"node"});  // the unpacking folder is gone
  const std::string log = dist.log();
  // The stub npm logs its arguments on the first line, each followed by a bar; the search path and
  // the prefix it was given come on later lines.
  EXPECT_EQ(log.substr(0, log.find('\n')), "install|-g|--ignore-scripts|@openai/codex|");
  // The private Node runs npm and the tools it installs, which go where the search finds them.
  const std::string path_start = (node / "bin").string() + ":" + (dir.path / "home" / ".local" / "bin").string() + ":";
  // The leading newline ties the match to the start of a line, so the private Node.js has to come
  // first on npm's search path and the tools' folder second.
  EXPECT_NE(log.find("\n" + path_start), std::string::npos) << log;
  EXPECT_NE(log.find("\n" + (dir.path / "home" / ".local").string() + "\n"), std::string::npos) << log;
  EXPECT_EQ(steps, (std::vector<std::string>{"node-index", "node-checksums", "node-download", "node-unpack", "npm"}));

  // The second tool uses the private npm: nothing is downloaded again.
  EXPECT_EQ(install("qwen"), "ok 千问 安装完成，请点「打开终端」完成首次登录" + went);
  // Still one request after two installs, the same as for the version list.
  EXPECT_EQ(dist.host.requests(kNodeArchiveKey), 1);
  EXPECT_EQ(dist.host.requests("dist/index.json"), 1);
}

// Goes from an installed tool to an installed npm; in both cases the version list is not requested
// and the application folder stays empty.
TEST_F(CliInstallTest, AnInstalledToolOrAnNpmOnThePathNeedsNoDownload) {
  dist.serve(dist.release());
  const fs::path bin = dir.path / "bin";
  fs::create_directories(bin);
  // Writes a script into bin and makes it executable.
  const auto put_program = [&](const std::string& name, const std::string& body) {
    std::ofstream(bin / name) << body;
    ::chmod((bin / name).c_str(), 0755);
  };
  search.path_folders = {bin};
  put_program("claude", "#!/bin/sh\n");
  EXPECT_EQ(install("claude"), "ok Claude 已经安装好了");
  // Ids are matched with their case: "claude" is known, while the display name "Claude" is not.
  EXPECT_EQ(install("Claude"), "未知 harness：Claude");
  put_program("npm", dist.npm_script());
  EXPECT_EQ(install("codex"), "ok Codex 安装完成，请点「打开终端」完成首次登录");
  EXPECT_EQ(dist.host.requests("dist/index.json"), 0);
  EXPECT_TRUE(app_entries().empty());
  // The system's npm keeps its own settings: no prefix is given to it.
  const std::string log = dist.log();
  // The search starts before the final newline and finds the one that ends the line before. For a
  // log of "a\n\n", of size 3, it starts at index 1 and leaves "\n\n", so the last line, the
  // prefix, is empty.
  EXPECT_EQ(log.substr(log.rfind('\n', log.size() - 2)), "\n\n");
}

// The system's npm installs below its own prefix when this user may write there, else below ~/.local;
// the reply says where the tool went when that is not on the search path.
TEST_F(CliInstallTest, TheSystemsNpmGetsAPrefixOfTheUsersOwnWhereItsOwnIsClosed) {
  const fs::path bin = dir.path / "bin";
  const fs::path local_bin = dir.path / "home/.local/bin";
  fs::create_directories(bin);
  // A regular file used as a parent folder: nothing can be created below it, not even by root, so
  // the closed prefix stays closed whatever user runs the tests.
  std::ofstream(dir.path / "a-file") << "";
  const std::string user_prefix = (dir.path / "home/.local").string();
  // The first two cases differ in the search path alone: the same prefix is given to npm, but the
  // note appears just when ~/.local/bin is not on the path.
  struct Case {
    std::string global_prefix;  // what "npm prefix -g" prints
    bool on_path;               // ~/.local/bin on the search path
    std::string prefix_given;
    bool note;
  } cases[] = {
      {(dir.path / "a-file/usr").string(), false, user_prefix, true},  // not a folder anyone may create
      {(dir.path / "a-file/usr").string(), true, user_prefix, false},
      {(dir.path / "npm-global").string(), false, "", false},  // the user's own, writable
      {"", false, "", false},                                  // npm says nothing
  };
  for (const auto& c : cases) {
    search.path_folders = {bin};
    if (c.on_path) search.path_folders.push_back(local_bin);
    // The stub answers "npm prefix" first and exits, so that query does not reach the logging part
    // of the script. The first 10 characters of the usual script, the length of "#!/bin/sh\n", are
    // cut because the new text brings its own first line.
    std::ofstream(bin / "npm") << "#!/bin/sh\nif [ \"$1\" = prefix ]; then echo '" + c.global_prefix +
                                      "'; exit 0; fi\n" + dist.npm_script().substr(10);
    ::chmod((bin / "npm").c_str(), 0755);
    const std::string reply = install("codex");
    // Finding the text at position 0 makes this a test of the beginning, which leaves room for the
    // note checked next.
    EXPECT_EQ(reply.rfind("ok Codex 安装完成", 0), 0u) << c.global_prefix << ": " << reply;
    EXPECT_EQ(reply.find("（已安装到 " + local_bin.string() + "，它不在 PATH 中") != std::string::npos, c.note)
        << c.global_prefix << ": " << reply;
    const std::string log = dist.log();
    EXPECT_EQ(log.substr(0, log.find('\n')), "install|-g|--ignore-scripts|@openai/codex|") << c.global_prefix;
    // Adding 1 skips the newline found, which leaves the last line with its own newline: the
    // prefix given, or "\n" alone when there was none.
    EXPECT_EQ(log.substr(log.rfind('\n', log.size() - 2) + 1), c.prefix_given + "\n") << c.global_prefix;
  }
}

// The presence of bin/node is enough to count the private Node.js as installed, so the installer
// reports the missing npm and does not download a new copy over it.
TEST_F(CliInstallTest, APrivateNodeWithoutNpmIsNotRepaired) {
  dist.serve(dist.release());
  fs::create_directories(app / "node" / "bin");
  std::ofstream(app / "node" / "bin" / "node") << "#!/bin/sh\n";
  EXPECT_EQ(install("codex"), "便携 Node 安装后仍找不到 npm");
  EXPECT_EQ(dist.host.requests("dist/index.json"), 0);
}

TEST_F(CliInstallTest, NpmFailuresCarryTheStartOfItsErrorOutput) {
  std::string long_error;
  // 450 characters of three UTF-8 bytes each make 1350 bytes. The reply must keep 400 characters,
  // 1200 bytes, so the limit counts characters and does not cut one in half.
  for (int i = 0; i < 450; ++i) long_error += "错";
  dist.serve(dist.release("printf '" + long_error + "' >&2; exit 3"));
  EXPECT_EQ(install("codex"), "npm 安装失败：" + long_error.substr(0, 400 * std::string("错").size()));

  settings.npm_timeout = std::chrono::seconds(1);
  // Without this the private npm of the first install would be used again, and the new release
  // with its sleeping npm would not be fetched.
  fs::remove_all(app);
  // exec replaces the shell with sleep, so the process to be stopped at the timeout is the sleep
  // itself and no child is left behind.
  dist.serve(dist.release("exec sleep 600"));
  EXPECT_EQ(install("codex"), "npm 安装失败：超过 1 秒仍未结束，已中止");
}

// Each broken distribution fails with its own text and leaves the application folder as it was.
TEST_F(CliInstallTest, ABrokenDistributionFailsClearlyAndWritesNothing) {
  struct Case {
    const char* what;
    std::vector<TarEntry> entries;
    std::string index;
    Json script;           // the host's per-path answers
    std::string expected;  // the text, or its beginning when it ends in "…"
  };
  const auto release = dist.release();
  // Appends entries to a complete release, so the added entry is the one thing wrong with the
  // archive.
  const auto with = [&](std::vector<TarEntry> extra) {
    auto out = release;
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
  };
  const std::string index = R"([{"version":"v20.11.1","lts":"Iron"}])";
  const std::string sums = "/dist/v20.11.1/SHASUMS256.txt";
  // The cases follow the install's own order: version list, checksum list, download, unpacking,
  // then the look for the program. An error page in place of the archive is reported as a checksum
  // mismatch, not as an HTTP error. The case with the link "here" pointing to "." stays inside the
  // folder, yet writing through it must still fail.
  const Case cases[] = {
      {"an index that is no JSON", release, "<html>busy</html>", Json::object(), "解析 Node 版本列表失败：…"},
      {"a traversal version", release, R"([{"version":"v20.11.1/../../../../tmp","lts":"Iron"}])", Json::object(),
       "Node 版本列表里的版本号不是 vX.Y.Z 的形式，已中止安装"},
      {"no checksum list",
       release,
       index,
       {{sums, {{"status", 404}, {"body", "missing"}}}},
       "获取 Node 官方校验和失败：HTTP 404"},
      {"a checksum name in other case",
       release,
       index,
       {{sums, {{"body", "abcd  NODE-v20.11.1-linux-x64.tar.xz\n"}}}},
       "官方校验和清单里没有 node-v20.11.1-linux-x64.tar.xz，已中止安装"},
      {"an error page at the archive",
       release,
       index,
       {{kArchivePath, {{"status", 404}, {"body", "Not Found"}}}},
       "Node 安装包校验失败，已中止安装。\n官方校验和：…"},
      {"an archive cut short", release, index, {{kArchivePath, {{"dropAfter", 10}}}}, "读取 Node 安装包失败：…"},
      {"an archive holding ../evil", with({{"../evil", 'f', "x"}}), index, Json::object(),
       "解压 Node 失败：安装包里有不安全的路径：../evil"},
      {"an absolute name", with({{"/tmp/evil", 'f', "x"}}), index, Json::object(),
       "解压 Node 失败：安装包里有不安全的路径：/tmp/evil"},
      {"a link out of the folder", with({{kTop + "/evil", 'l', "../../../evil"}}), index, Json::object(),
       "解压 Node 失败：安装包里有指向外面的链接：" + kTop + "/evil"},
      {"a file written through a link", with({{kTop + "/here", 'l', "."}, {kTop + "/here/evil", 'f', "x"}}), index,
       Json::object(), "解压 Node 失败：…"},
      {"another top folder",
       {{"node-v20.11.1-linux-arm64/bin/node", 'f', "x"}},
       index,
       Json::object(),
       "找不到解压后的 Node 目录"},
      {"no node program", {{kTop + "/bin/npm", 'f', "x"}}, index, Json::object(), "便携 Node 安装后仍未找到可执行文件"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dist.serve(c.entries, c.index);
    dist.host.script(c.script);
    const std::string got = install("codex");
    if (c.expected.ends_with("…")) {
      // The ellipsis is three bytes in UTF-8, so its size is taken from the string and not assumed
      // to be one. What remains is compared with the start of the reply.
      const std::string start = c.expected.substr(0, c.expected.size() - std::string("…").size());
      EXPECT_EQ(got.substr(0, start.size()), start) << got;
    } else {
      EXPECT_EQ(got, c.expected);
    }
    // The message is evaluated on failure alone, when the list has at least one entry, so front()
    // is not called on an empty one.
    EXPECT_TRUE(app_entries().empty()) << app_entries().front();
    // Searches from the folder above app, so a file that climbed out of the unpacking folder is
    // found as well. Links are listed under their own names, which also catches a link called
    // evil.
    for (const auto& e : fs::recursive_directory_iterator(dir.path)) EXPECT_NE(e.path().filename(), "evil") << e.path();
  }
  // The whole text of a checksum mismatch: what was expected, what arrived, what to do.
  dist.serve(release);
  // The checksum list is still the right one here, so the expected sum is that of the real archive
  // and the other is that of the nine bytes "Not Found".
  dist.host.script({{kArchivePath, {{"status", 404}, {"body", "Not Found"}}}});
  EXPECT_EQ(install("codex"), "Node 安装包校验失败，已中止安装。\n官方校验和：" +
                                  sha256_hex(read_all(dist.tarball_file)) + "\n实际下载：" + sha256_hex("Not Found") +
                                  "\n可能原因：下载不完整、网络被劫持、或本地代理改写了内容。请检查网络后重试。");
}

TEST_F(CliInstallTest, AnArchiveOverTheLimitIsNotReadToTheEnd) {
  const std::string tarball = dist.serve(dist.release());
  // One byte below the archive's size, the smallest excess there can be.
  settings.node.archive_limit = tarball.size() - 1;
  EXPECT_EQ(install("codex"), "Node 安装包超过大小限制，已中止安装");
  // Also when the host does not announce the length.
  dist.host.script({{kArchivePath, {{"length", "none"}}}});
  EXPECT_EQ(install("codex"), "Node 安装包超过大小限制，已中止安装");
  EXPECT_TRUE(app_entries().empty());
  // A limit equal to the size is accepted: the bound is inclusive.
  settings.node.archive_limit = tarball.size();
  EXPECT_EQ(install("codex"), "ok Codex 安装完成，请点「打开终端」完成首次登录");
}

// The counterpart of the folder that has bin/node but no npm: here the node program itself is
// missing, so the folder counts as incomplete and is replaced.
TEST_F(CliInstallTest, AnEarlierIncompleteFolderIsReplaced) {
  dist.serve(dist.release());
  fs::create_directories(app / "node" / "lib");
  std::ofstream(app / "node" / "lib" / "stale") << "left by a broken run";
  EXPECT_EQ(install("codex"), "ok Codex 安装完成，请点「打开终端」完成首次登录");
  // The old folder must go as a whole; unpacking over it would leave this file among the new ones.
  EXPECT_FALSE(fs::exists(app / "node" / "lib" / "stale"));
  EXPECT_EQ(app_entries(), std::vector<std::string>{"node"});
}

}  // namespace
}  // namespace dv::cli_setup
