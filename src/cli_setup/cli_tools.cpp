/*
 * Finds the known command-line tools and npm on this machine and prepares the environment for
 * running them. A CliSearch, normally filled by from_environment, carries the places to look at
 * and is passed to each search, so a caller can also supply its own places. The status records
 * combine both searches, and the environment builders put the private Node.js ahead of the
 * system's programs.
 */
#include "cli_setup/cli_tools.hpp"

#include "core/utf8.hpp"
#include "platform/known_folders.hpp"
#include "platform/system_tools.hpp"

#include <cstdlib>

namespace dv::cli_setup {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset; an empty home would turn ".local/bin" into a folder
  // relative to the current one.
  if (!value || !*value) return std::nullopt;
  return fs::path(value);
}

std::vector<fs::path> split_search_path(std::string_view value) {
  std::vector<fs::path> folders;
  while (true) {
    // "/a::/b" gives /a and /b. Without a further colon substr takes the whole rest, and the loop
    // ends after it.
    const auto colon = value.find(':');
    // An empty entry would mean the current folder: never searched.
    if (const auto entry = value.substr(0, colon); !entry.empty()) folders.emplace_back(entry);
    if (colon == std::string_view::npos) break;
    value.remove_prefix(colon + 1);
  }
  return folders;
}

}  // namespace

const CliHarness* find_cli_harness(std::string_view id) {
  // The pointer leads into the constant table, so it stays valid for the whole run.
  for (const auto& row : kCliHarnesses)
    if (row.id == id) return &row;
  return nullptr;
}

CliSearch CliSearch::from_environment() {
  CliSearch search;
  if (const char* value = std::getenv("PATH")) search.path_folders = split_search_path(value);
  search.home = env_path("USERPROFILE");
  if (!search.home) search.home = env_path("HOME");
  search.app_data = env_path("APPDATA");
  search.portable_node = portable_node_dir();
  return search;
}

std::optional<fs::path> portable_node_dir() {
  const auto app = platform::app_folder();
  if (!app) return std::nullopt;
  return *app / "node";
}

std::optional<fs::path> locate_executable(const CliSearch& search, std::string_view command) {
  if (auto found = platform::find_executable_in(search.path_folders, command)) return found;
  // Searched only when the search path has no match, so a copy found through PATH wins over one in
  // these folders.
  std::vector<fs::path> fallback;
  if (search.home) {
    fallback.push_back(*search.home / ".local" / "bin");
    fallback.push_back(*search.home / ".bun" / "bin");
  }
  if (search.app_data) fallback.push_back(*search.app_data / "npm");
  fallback.insert(fallback.end(), search.system_folders.begin(), search.system_folders.end());
  return platform::find_executable_in(fallback, command);
}

std::optional<fs::path> locate_npm(const CliSearch& search) {
  if (auto found = platform::find_executable_in(search.path_folders, "npm")) return found;
  // The Node.js distribution keeps its programs in "bin".
  if (!search.portable_node) return std::nullopt;
  const fs::path portable_bin[] = {*search.portable_node / "bin"};
  return platform::find_executable_in(portable_bin, "npm");
}

platform::EnvironmentAdditions portable_node_environment(const CliSearch& search) {
  if (!search.portable_node) return {};
  const fs::path bin = *search.portable_node / "bin";
  std::error_code ec;
  // Until the private Node.js has its "node" file, PATH is left as it is. The error code form
  // answers false for a missing folder instead of throwing.
  if (!fs::is_regular_file(bin / "node", ec)) return {};
  std::string path = bin.string();
  if (search.home) path += ":" + (*search.home / ".local" / "bin").string();
  // With home /home/u and PATH /usr/bin the result is "<private bin>:/home/u/.local/bin:/usr/bin".
  // An empty PATH is not appended, as the trailing colon would stand for the current folder.
  if (const char* current = std::getenv("PATH"); current && *current) path += std::string(":") + current;
  return {{"PATH", std::move(path)}};
}

platform::EnvironmentAdditions npm_environment(const CliSearch& search, const fs::path& npm) {
  // Compares the paths as written, without resolving links: only an npm found in the private "bin"
  // gets these settings.
  if (!search.portable_node || npm.parent_path() != *search.portable_node / "bin") return {};
  auto environment = portable_node_environment(search);
  if (search.home) environment.emplace_back("npm_config_prefix", (*search.home / ".local").string());
  return environment;
}

Json cli_status_records(const CliSearch& search) {
  // Looked up once, since the answer is the same for every row.
  const bool npm_ready = locate_npm(search).has_value();
  Json records = Json::array();
  for (const auto& row : kCliHarnesses) {
    const auto found = locate_executable(search, row.command);
    Json record = Json::object();
    record["id"] = std::string(row.id);
    record["installed"] = found.has_value();
    // A file name may hold bytes that are not UTF-8, which the JSON library refuses to write out
    // by default. A repaired path can therefore differ from the real one.
    record["path"] = found ? Json(repair_utf8(found->string())) : Json(nullptr);
    record["npm_ready"] = npm_ready;
    record["note"] = npm_ready ? "" : "未检测到 Node.js/npm：点安装会自动下载官方便携版 Node";
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace dv::cli_setup
