#pragma once
// What every command body may reach: the running shell, the async runtime and the one keyboard link.
// All three live for the whole process, so tasks may keep the references.
#include "core/runtime.hpp"
#include "shell/app.hpp"

namespace dv {

namespace transport {
struct ActiveConnection;
}

struct CommandContext {
  shell::App& app;
  Runtime& runtime;
  transport::ActiveConnection& connection;
};

}  // namespace dv
