/*
 * Looks up tools by bare name in a fixed list of system folders, without consulting PATH; the
 * first folder with a match wins.
 */
#include "platform/system_tools.hpp"

#include <unistd.h>

#include <array>
#include <stdexcept>
#include <string>

namespace dv::platform {
namespace {

const std::array<std::filesystem::path, 4> kFolders = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};

}  // namespace

std::span<const std::filesystem::path> system_tool_folders() { return kFolders; }

std::optional<std::filesystem::path> find_executable_in(std::span<const std::filesystem::path> folders,
                                                        std::string_view name) {
  // The name must be a single path component: an absolute one would replace the folder when
  // joined, and ".." would leave it. A NUL would cut the string short in access, so another file
  // would be checked than the one returned.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return std::nullopt;
  for (const auto& folder : folders) {
    auto candidate = folder / name;
    std::error_code ec;
    // Folders can carry the execute bit too, hence the test for a regular file.
    if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_system_tool(std::string_view name) {
  return find_executable_in(kFolders, name);
}

std::filesystem::path require_system_tool(std::string_view name) {
  if (auto found = find_system_tool(name)) return *found;
  std::string text = "系统工具 ";
  text += name;
  text += " 不可用：/usr/sbin、/usr/bin、/sbin 和 /bin 中都没有找到它";
  throw std::runtime_error(text);
}

}  // namespace dv::platform
