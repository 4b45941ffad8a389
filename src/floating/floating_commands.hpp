#pragma once
// The pages' fifteen commands for the floating capsule ("floating") and its task card
// ("floating-detail"). Each body is a plain function of the shell (tested against a fake one); the
// asynchronous commands run it on the runtime's blocking pool, since it reads and writes
// "floating.json" and waits for window work on the UI thread.
#include "core/json.hpp"
#include "core/runtime.hpp"
#include "shell/app.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace dv::floating {

// Capsule window and settings.
bool is_open(shell::App& app);
bool toggle(shell::App& app, bool open, const Json& config);
Json set_config(shell::App& app, const Json& config);
void reset_position(shell::App& app);
Json get_config();

// Capsule frames and environment.
Json get_environment(shell::App& app);
void apply_frame(shell::App& app, const Json& frame);
void save_placement(const Json& placement);
Json get_position(shell::App& app);
void move(shell::App& app, double x, double y);
void set_size(shell::App& app, double width, double height);
bool transparency_supported(shell::App& app);

// Task card.
void update_detail(shell::App& app, const std::optional<Json>& detail);
Json get_detail();
void detail_action(shell::App& app, const std::string& action, std::optional<std::uint64_t> revision);

// After the capsule has closed, by any means: the card goes with it and the pages hear of it.
void capsule_closed(shell::App& app);

// The command table's bodies.
Task<bool> floating_is_open(shell::App& app, Runtime& runtime);
Task<bool> floating_toggle(shell::App& app, Runtime& runtime, bool open, Json config);
Task<Json> floating_set_config(shell::App& app, Runtime& runtime, Json config);
Task<void> floating_reset_position(shell::App& app, Runtime& runtime);
Task<Json> floating_get_config(Runtime& runtime);
Task<Json> floating_get_position(shell::App& app, Runtime& runtime);
Task<void> floating_move(shell::App& app, Runtime& runtime, double x, double y);
Task<void> floating_set_size(shell::App& app, Runtime& runtime, double width, double height);
Task<void> floating_update_detail(shell::App& app, Runtime& runtime, std::optional<Json> detail);
Json floating_get_environment(shell::App& app);
void floating_apply_frame(shell::App& app, Json frame);
void floating_save_placement(Json placement);
Json floating_get_detail();
void floating_detail_action(shell::App& app, std::string action, std::optional<std::uint64_t> revision);
bool floating_transparency_supported(shell::App& app);

}  // namespace dv::floating
