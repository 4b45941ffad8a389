/*
 * Holds the table that binds each command name to its body, argument kinds and way of running, and
 * takes a page's call from name to answer. A call is looked up through an index by name length,
 * checked against the permissions of the calling window, and only then handed to invoke_arm. Table
 * and index are constants computed at compile time, so lookups share no changing state. Assertions
 * stop the build when the table and the figures stated about it disagree, so a new row means
 * updating those figures too.
 */
#include "main/command_table.hpp"

#include "cli_setup/cli_commands.hpp"
#include "commands/command_arm.hpp"
#include "commands/dispatcher.hpp"
#include "deepseek_observer/deepseek_commands.hpp"
#include "downloads/download_commands.hpp"
#include "firmware/firmware_commands.hpp"
#include "floating/floating_commands.hpp"
#include "main/close_guard.hpp"
#include "main/main_window.hpp"
#include "main/permissions.hpp"
#include "monitor_control/monitor_commands.hpp"
#include "trae_observer/trae_commands.hpp"
#include "transport/commands.hpp"
#include "transport/gatt/gatt_commands.hpp"
#include "transport/serial/serial_driver.hpp"

#include <algorithm>

namespace dv {
namespace {

using enum ArgKind;

// Leading body parameters of type CommandContext&, shell::App&, Runtime& or ActiveConnection& are
// supplied by the dispatcher; the rest are the row's arguments in order.
constexpr std::array kCommands = {
    // Main window
    task<main_window_show>("main_window_show"),
    task<main_window_toggle>("main_window_toggle"),
    task<main_window_visible>("main_window_visible"),
    // On the UI thread, with the close request it answers.
    ui<&main_window_close_answer, text>("main_window_close_answer", {"answer"}),
    // Device link
    // Queued where the call arrives; a full queue answers once it takes the block: no hop to a worker and back.
    quick_task<&transport::transport_send_data, raw_body>("transport_send_data", {"send_data_frame"}),
    task<&transport::transport_close, optional_id>("transport_close", {"connectionId"}),
    task<&transport::serial_last_port>("serial_last_port"),
    task<&transport::serial_connect, text>("serial_connect", {"id"}),
    task<&transport::serial_list_devices>("serial_list_devices"),
    task<&transport::gatt_list_devices>("gatt_list_devices"),
    task<&transport::gatt_connect, text>("gatt_connect", {"id"}),
    ui<&serial_driver_issue>("serial_driver_issue"),
    ui<&serial_repair_needed>("serial_repair_needed"),
    // It waits for the permission prompt and the helper's exit: not on the UI thread.
    task<&install_usbser_driver>("install_usbser_driver"),
    task<&serial_repair_ghosts>("serial_repair_ghosts"),
    // Agent monitor control
    task<&monitor_control::monitor_install>("monitor_install"),
    task<&monitor_control::monitor_status>("monitor_status"),
    task<&monitor_control::monitor_start>("monitor_start"),
    task<&monitor_control::monitor_stop>("monitor_stop"),
    task<&monitor_control::monitor_set_mode, text>("monitor_set_mode", {"mode"}),
    task<&monitor_control::monitor_push_mapping, text_map>("monitor_push_mapping", {"mapping"}),
    task<&monitor_control::monitor_export_diagnostics>("monitor_export_diagnostics"),
    task<&monitor_control::monitor_check_integrity>("monitor_check_integrity"),
    task<&monitor_control::monitor_uninstall>("monitor_uninstall"),
    task<&monitor_control::activate_slot, small_integer>("activate_slot", {"slot"}),
    // Floating status windows
    task<&floating::floating_is_open>("floating_is_open"),
    task<&floating::floating_toggle, flag, record>("floating_toggle", {"open", "config"}),
    task<&floating::floating_set_config, record>("floating_set_config", {"config"}),
    task<&floating::floating_reset_position>("floating_reset_position"),
    task<&floating::floating_get_config>("floating_get_config"),
    task<&floating::floating_get_position>("floating_get_position"),
    task<&floating::floating_move, number, number>("floating_move", {"x", "y"}),
    task<&floating::floating_set_size, number, number>("floating_set_size", {"width", "height"}),
    task<&floating::floating_update_detail, optional_record>("floating_update_detail", {"detail"}),
    ui<&floating::floating_get_environment>("floating_get_environment"),
    ui<&floating::floating_apply_frame, record>("floating_apply_frame", {"frame"}),
    ui<&floating::floating_save_placement, record>("floating_save_placement", {"placement"}),
    ui<&floating::floating_get_detail>("floating_get_detail"),
    ui<&floating::floating_detail_action, text, optional_id>("floating_detail_action", {"action", "revision"}),
    ui<&floating::floating_transparency_supported>("floating_transparency_supported"),
    // Downloads, firmware and updates
    task<&downloads::fetch_app_manifest>("fetch_app_manifest"),
    task<&firmware::fetch_firmware_manifest>("fetch_firmware_manifest"),
    task<&downloads::fetch_layer_preset_index>("fetch_layer_preset_index"),
    task<&downloads::fetch_layer_preset, text>("fetch_layer_preset", {"file"}),
    task<&firmware::download_firmware_asset, text, text>("download_firmware_asset", {"name", "sha256"}),
    ui<&firmware::find_uf2_drive>("find_uf2_drive"),
    task<&firmware::write_uf2_to_drive, text, byte_list, text>("write_uf2_to_drive", {"drive", "data", "sha256"}),
    task<&downloads::client_download_installer, text, text, text>("client_download_installer",
                                                                  {"platform", "filename", "sha256"}),
    // Agent-app observers and CLI setup
    task<&deepseek_observer::deepseek_observer_status>("deepseek_observer_status"),
    task<&deepseek_observer::deepseek_observer_install, optional_text>("deepseek_observer_install", {"cliPath"}),
    task<&deepseek_observer::deepseek_observer_uninstall, optional_text>("deepseek_observer_uninstall", {"cliPath"}),
    task<&deepseek_observer::deepseek_observer_create_shortcut>("deepseek_observer_create_shortcut"),
    task<&deepseek_observer::deepseek_observer_launch_monitored>("deepseek_observer_launch_monitored"),
    task<&deepseek_observer::deepseek_observer_remove_shortcut>("deepseek_observer_remove_shortcut"),
    task<&trae_observer::trae_observer_status>("trae_observer_status"),
    task<&trae_observer::trae_observer_start, optional_text>("trae_observer_start", {"exePath"}),
    task<&trae_observer::trae_observer_uninstall>("trae_observer_uninstall"),
    task<&trae_observer::trae_observer_create_shortcut>("trae_observer_create_shortcut"),
    task<&trae_observer::trae_observer_remove_shortcut>("trae_observer_remove_shortcut"),
    task<&cli_setup::cli_status>("cli_status"),
    task<&cli_setup::cli_install, text>("cli_install", {"harness"}),
    ui<&cli_setup::cli_open_terminal, text>("cli_open_terminal", {"harness"}),
};

// These bounds are the lengths of "cli_status" and "deepseek_observer_launch_monitored". A shorter
// or longer new name fails table_is_sound until they are changed.
constexpr std::size_t kShortest = 10;
constexpr std::size_t kLongest = 34;

// Command indices ordered by name length; the commands of length n are
// order[start[n]] .. order[start[n + 1] - 1].
struct LengthIndex {
  // Two more entries than the longest length: lengths count from 0, and the last one needs an end
  // as well, so the indices run from 0 to 35. A byte is enough for each value, as the table has 62
  // rows.
  std::array<std::uint8_t, kLongest + 2> start{};
  std::array<std::uint8_t, kCommands.size()> order{};
};

// Goes through the whole table once for each length, so names of equal length keep their table
// order. The only name of 10 characters is "cli_status" and the only one of 11 is "cli_install",
// so start[10] is 0, start[11] is 1 and start[12] is 2; "gatt_connect" and "monitor_stop" follow
// at 2 and 3, and start[13] is 4. The quadratic cost falls on the build alone.
constexpr LengthIndex make_length_index() {
  LengthIndex index;
  std::size_t next = 0;
  for (std::size_t n = 0; n <= kLongest; ++n) {
    index.start[n] = static_cast<std::uint8_t>(next);
    for (std::size_t i = 0; i < kCommands.size(); ++i)
      if (kCommands[i].name.size() == n) index.order[next++] = static_cast<std::uint8_t>(i);
  }
  // Closes the range of the longest names, so that a lookup can read start[n + 1] for them like
  // for the others.
  index.start[kLongest + 1] = static_cast<std::uint8_t>(next);
  return index;
}
constexpr LengthIndex kByLength = make_length_index();

// Checks what find_command relies on: names within the length bounds, none twice, and each row
// present in the index. It also pins the number of UI-thread rows, so that moving a command to or
// from that thread is a deliberate change.
constexpr bool table_is_sound() {
  // The largest group of equal length is the most name comparisons one lookup can need; it is held
  // to 8.
  std::size_t ui_count = 0, most_of_one_length = 0;
  for (std::size_t n = 0; n <= kLongest; ++n)
    most_of_one_length = std::max<std::size_t>(most_of_one_length, kByLength.start[n + 1] - kByLength.start[n]);
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    const auto& c = kCommands[i];
    if (c.name.size() < kShortest || c.name.size() > kLongest) return false;
    // Starting at i + 1 compares each pair once and no row with itself.
    for (std::size_t j = i + 1; j < kCommands.size(); ++j)
      if (kCommands[j].name == c.name) return false;
    if (c.runs == Runs::ui) ++ui_count;
  }
  // The closing entry equals the number of rows only when the index took them all.
  return kByLength.start[kLongest + 1] == kCommands.size() && ui_count == 11 && most_of_one_length <= 8;
}
// Adding or removing a row changes this count, and the 11 in table_is_sound as well when the row
// runs on the UI thread.
static_assert(kCommands.size() == 62);
static_assert(table_is_sound(), "unique names of 10 to 34 characters, 11 on the UI thread");

}  // namespace

// The span refers to the constant table, so it stays valid for the whole run.
std::span<const Command> commands() { return kCommands; }

// The length picks the group and only its names are compared: "monitor_stop" has 12 characters, so
// the loop covers positions 2 and 3, passes "gatt_connect" and matches second.
const Command* find_command(std::string_view name) noexcept {
  const std::size_t n = name.size();
  // Must come before the index is read: a name of 35 characters would ask for start[36], one past
  // the end. The empty name leaves here too.
  if (n < kShortest || n > kLongest) return nullptr;
  for (std::size_t k = kByLength.start[n]; k < kByLength.start[n + 1]; ++k) {
    const Command& c = kCommands[kByLength.order[k]];
    // Points into the constant table, so a command that finishes after the call can go on using
    // it.
    if (c.name == name) return &c;
  }
  return nullptr;
}

// The result says whether the name is known, not whether the command succeeded: a refused call
// also returns true, because it has been answered here.
bool invoke_dispatch(shell::CommandCall call, CommandContext& ctx) {
  const Command* cmd = find_command(call.name);
  if (!cmd) return false;
  // Admission goes by the calling window and the table's own name, and comes before invoke_arm, so
  // a refused command has none of its arguments read or its body started.
  if (auto admitted = admit_command(call.window, cmd->name); !admitted) {
    call.reply.reject(std::move(admitted).error());
    return true;
  }
  // The call, with its reply, is moved away here, so nothing after this line may use it.
  invoke_arm(*cmd, std::move(call), ctx);
  return true;
}

}  // namespace dv
