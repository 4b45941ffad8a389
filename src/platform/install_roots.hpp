#pragma once
// The folders under which desktop applications are usually installed, in the roles the observers'
// searches give them (per-user programs, system-wide programs, the roots of drives).
#include <filesystem>
#include <map>
#include <optional>

namespace dv::platform {

struct InstallRoots {
  std::optional<std::filesystem::path> user_programs;    // $LOCALAPPDATA/Programs, else local app data's "Programs"
  std::optional<std::filesystem::path> system_programs;  // $ProgramFiles, else /opt
  std::map<char, std::filesystem::path> drives;          // drive letter -> its root; none on this system

  std::optional<std::filesystem::path> drive(char letter) const {
    const auto it = drives.find(letter);
    if (it == drives.end()) return std::nullopt;
    return it->second;
  }
};

InstallRoots install_roots();

}  // namespace dv::platform
