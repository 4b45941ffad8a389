/*
 * Chooses the per-user and system-wide program folders, leaving user_programs unset here when no
 * local data folder is known.
 */
#include "platform/install_roots.hpp"

#include "platform/known_folders.hpp"

#include <cstdlib>

namespace dv::platform {

InstallRoots install_roots() {
  InstallRoots roots;
  if (auto local = local_app_data()) roots.user_programs = *local / "Programs";
  const char* program_files = std::getenv("ProgramFiles");
  // Unset, empty and relative values fall back to /opt.
  if (program_files && *program_files && std::filesystem::path(program_files).is_absolute())
    roots.system_programs = program_files;
  else
    roots.system_programs = "/opt";
  return roots;
}

}  // namespace dv::platform
