#pragma once
// Whether a program runs, judged by the file name of its executable (/proc/<pid>/exe: the process
// name the system keeps is cut at 15 characters).
#include "platform/process_table.hpp"

#include <functional>
#include <string_view>
#include <vector>

namespace dv::platform {

// Lists the live processes; throws when the process table cannot be read.
using ProcessLister = std::function<std::vector<ProcessInfo>()>;

// The processes of this machine.
std::vector<ProcessInfo> list_system_processes();

// Some listed process's executable is named `file_name`, ASCII letter case ignored. Throws what
// the lister throws.
bool program_running(const ProcessLister& processes, std::string_view file_name);

}  // namespace dv::platform
