#include "cli_setup/cli_install.hpp"

#include "commands/command_failure.hpp"
#include "core/utf8.hpp"
#include "platform/child_process.hpp"

namespace dv::cli_setup {
namespace {

[[noreturn]] void fail(std::string text) { throw CommandFailure(std::move(text)); }

}  // namespace

std::string first_characters(std::string_view bytes, std::size_t count) {
  const auto text = decode_utf8(bytes);
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < count; ++i) append_utf8(out, text[i]);
  return out;
}

std::string install_cli_tool(std::string_view id, const CliSearch& search, const CliInstallSettings& settings,
                             const InstallProgress& progress) {
  const CliHarness* row = find_cli_harness(id);
  if (!row) fail("未知 harness：" + std::string(id));
  const std::string label(row->label);
  if (locate_executable(search, row->command)) return label + " 已经安装好了";

  auto npm = locate_npm(search);
  if (!npm) {
    if (!search.portable_node) fail("无法定位客户端配置目录");
    install_portable_node(*search.portable_node, settings.node, progress);
    npm = locate_npm(search);
    if (!npm) fail("便携 Node 安装后仍找不到 npm");
  }

  progress("npm", 0, std::nullopt);
  platform::RunOptions options;
  options.environment = npm_environment(search, *npm);
  options.timeout = settings.npm_timeout;
  const auto run =
      platform::run_process(*npm, {"install", "-g", "--ignore-scripts", std::string(row->package)}, options);
  if (!run) fail("调用 npm 失败：" + run.error());
  const auto& result = *run;
  if (result.timed_out)
    fail("npm 安装失败：超过 " + std::to_string(settings.npm_timeout.count() / 1000) + " 秒仍未结束，已中止");
  if (result.exit_code != 0) fail("npm 安装失败：" + first_characters(result.err, 400));
  return label + " 安装完成，请点「打开终端」完成首次登录";
}

}  // namespace dv::cli_setup
