#pragma once
#include <string>
#include <vector>

namespace dv::platform {

// This process's command line, program path first; empty when it cannot be read.
std::vector<std::string> process_arguments();

}  // namespace dv::platform
