/*
 * Answers whether a program runs by comparing names from a caller-supplied lister, which is called
 * afresh for each question; nothing is cached.
 */
#include "platform/running_programs.hpp"

#include "core/text_file.hpp"

#include <algorithm>

namespace dv::platform {

std::vector<ProcessInfo> list_system_processes() { return system_process_table().processes(); }

bool program_running(const ProcessLister& processes, std::string_view file_name) {
  const auto all = processes();
  return std::any_of(all.begin(), all.end(), [&](const ProcessInfo& p) { return iequals(p.name, file_name); });
}

}  // namespace dv::platform
