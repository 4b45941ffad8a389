#pragma once
// The agents' command-line tools the program knows, and the searches for an installed tool and
// for npm (the system's, else the private Node.js in the application folder).
#include "core/json.hpp"
#include "platform/process_spawn.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::cli_setup {

struct CliHarness {
  std::string_view id;       // in replies
  std::string_view command;  // searched for and run in the terminal
  std::string_view package;  // what npm installs
  std::string_view label;    // in texts for the user
};

inline constexpr std::array<CliHarness, 3> kCliHarnesses = {{
    {"codex", "codex", "@openai/codex", "Codex"},
    {"claude", "claude", "@anthropic-ai/claude-code", "Claude"},
    {"qwen", "qwen", "@qwen-code/qwen-code", "千问"},
}};

// The row of an id, matched exactly (no case folding, no trimming); none for an unknown id.
const CliHarness* find_cli_harness(std::string_view id);

// What the searches look at; from_environment() reads this process's environment.
struct CliSearch {
  std::vector<std::filesystem::path> path_folders;     // $PATH, empty entries left out
  std::optional<std::filesystem::path> home;           // $USERPROFILE, else $HOME
  std::optional<std::filesystem::path> app_data;       // $APPDATA
  std::optional<std::filesystem::path> portable_node;  // the private Node.js folder
  std::vector<std::filesystem::path> system_folders = {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"};
  static CliSearch from_environment();
};

// The private Node.js folder: "node" in the application folder; none when that has no place.
std::optional<std::filesystem::path> portable_node_dir();

// The tool as an executable file: first on the search path, then in the per-user and system
// folders npm, bun and package managers install into.
std::optional<std::filesystem::path> locate_executable(const CliSearch& search, std::string_view command);

// npm on the search path, else the private Node.js's own npm.
std::optional<std::filesystem::path> locate_npm(const CliSearch& search);

// What a program run with the private Node.js needs (npm, or a tool npm installed with it): the
// private "bin" and the tools' "~/.local/bin" first on PATH. Nothing when there is no private Node.js.
platform::EnvironmentAdditions portable_node_environment(const CliSearch& search);

// For running `npm`: the private one also installs the tools into "~/.local", where the search
// finds them; the system's keeps its own settings.
platform::EnvironmentAdditions npm_environment(const CliSearch& search, const std::filesystem::path& npm);

// The three tools' status records in table order (keys "id", "installed", "path", "npm_ready", "note").
Json cli_status_records(const CliSearch& search);

}  // namespace dv::cli_setup
