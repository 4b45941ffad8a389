#pragma once
// The pages' commands for the agent monitor. Their work blocks (files, child processes, waits), so
// each runs on the runtime's blocking pool and the workers stay free.
#include <cstdint>
#include <string>

#include "commands/command_args.hpp"
#include "commands/command_context.hpp"
#include "core/runtime.hpp"

namespace dv::monitor_control {

Task<Json> monitor_install(CommandContext& ctx);
Task<Json> monitor_status(Runtime& runtime);
Task<Json> monitor_start(CommandContext& ctx);
Task<Json> monitor_stop(Runtime& runtime);
Task<Json> monitor_set_mode(CommandContext& ctx, std::string mode);
Task<void> monitor_push_mapping(Runtime& runtime, TextMap mapping);
Task<Json> monitor_check_integrity(Runtime& runtime);
// The diagnostics archive's path; its error text, or "导出诊断失败：" and the failure, as the rejection.
Task<Json> monitor_export_diagnostics(Runtime& runtime);
Task<Json> monitor_uninstall(Runtime& runtime);
Task<void> activate_slot(Runtime& runtime, std::uint8_t slot);

}  // namespace dv::monitor_control
