// The command table as the pages see it: every name, how it runs and what it reads, and the names
// that are not commands.
#include "main/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "support/command_harness.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <set>
#include <sstream>

namespace {

// Counts allocations so the matcher can be shown to make none.
std::atomic<long> g_allocations{0};

}  // namespace

// The replacements pair malloc with free, as the library's own do.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  // Replaces the allocator for the whole test program, so the counter also includes what the test
  // library allocates. Only the difference between two readings means anything.
  ++g_allocations;
  // malloc(0) may return null, which would look like a failure here, while operator new must
  // return a valid pointer for size zero.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form has to be replaced along with the plain one, so that memory taken with malloc
// goes back through free whichever form the compiler calls.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace dv {
namespace {

using test::CommandHarness;
using test::RecordedCall;

// Gives each argument kind the short name used in kTable; a trailing "?" marks an optional one.
// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a kind is added. Until it is named, such a kind shows as "?" and matches no row.
const char* kind_name(ArgKind k) {
  switch (k) {
    case ArgKind::text:
      return "text";
    case ArgKind::optional_text:
      return "text?";
    case ArgKind::optional_id:
      return "id?";
    case ArgKind::flag:
      return "flag";
    case ArgKind::number:
      return "number";
    case ArgKind::small_integer:
      return "u8";
    case ArgKind::byte_list:
      return "bytes";
    case ArgKind::text_map:
      return "map";
    case ArgKind::record:
      return "record";
    case ArgKind::optional_record:
      return "record?";
    case ArgKind::raw_body:
      return "raw";
  }
  return "?";
}

// Flattens a command into one line that can be compared and read in a failure message: first where
// it runs, then each argument as key:kind in declared order. For floating_move this gives "task
// x:number y:number". Swapping two arguments therefore fails the test just as a changed kind does.
std::string signature(const Command& c) {
  std::ostringstream out;
  out << (c.runs == Runs::ui ? "UI" : "task");
  for (const auto& a : c.arguments()) out << ' ' << a.key << ':' << kind_name(a.kind);
  return out.str();
}

// One row of the table: the exact command name and the text signature() must produce for it.
struct Expected {
  const char* name;
  const char* signature;
};

// The pages' 62 commands: how each runs and the arguments it reads, in reading order.
const Expected kTable[] = {
    {"main_window_show", "task"},
    {"main_window_toggle", "task"},
    {"main_window_visible", "task"},
    {"main_window_close_answer", "UI answer:text"},
    {"transport_send_data", "task send_data_frame:raw"},
    {"transport_close", "task connectionId:id?"},
    {"serial_last_port", "task"},
    {"serial_connect", "task id:text"},
    {"serial_list_devices", "task"},
    {"gatt_list_devices", "task"},
    {"gatt_connect", "task id:text"},
    {"serial_driver_issue", "UI"},
    {"serial_repair_needed", "UI"},
    {"install_usbser_driver", "task"},
    {"serial_repair_ghosts", "task"},
    {"monitor_install", "task"},
    {"monitor_status", "task"},
    {"monitor_start", "task"},
    {"monitor_stop", "task"},
    {"monitor_set_mode", "task mode:text"},
    {"monitor_push_mapping", "task mapping:map"},
    {"monitor_export_diagnostics", "task"},
    {"monitor_check_integrity", "task"},
    {"monitor_uninstall", "task"},
    {"activate_slot", "task slot:u8"},
    {"floating_is_open", "task"},
    {"floating_toggle", "task open:flag config:record"},
    {"floating_set_config", "task config:record"},
    {"floating_reset_position", "task"},
    {"floating_get_config", "task"},
    {"floating_get_position", "task"},
    {"floating_move", "task x:number y:number"},
    {"floating_set_size", "task width:number height:number"},
    {"floating_update_detail", "task detail:record?"},
    {"floating_get_environment", "UI"},
    {"floating_apply_frame", "UI frame:record"},
    {"floating_save_placement", "UI placement:record"},
    {"floating_get_detail", "UI"},
    {"floating_detail_action", "UI action:text revision:id?"},
    {"floating_transparency_supported", "UI"},
    {"fetch_app_manifest", "task"},
    {"fetch_firmware_manifest", "task"},
    {"fetch_layer_preset_index", "task"},
    {"fetch_layer_preset", "task file:text"},
    {"download_firmware_asset", "task name:text sha256:text"},
    {"find_uf2_drive", "UI"},
    {"write_uf2_to_drive", "task drive:text data:bytes sha256:text"},
    {"client_download_installer", "task platform:text filename:text sha256:text"},
    {"deepseek_observer_status", "task"},
    {"deepseek_observer_install", "task cliPath:text?"},
    {"deepseek_observer_uninstall", "task cliPath:text?"},
    {"deepseek_observer_create_shortcut", "task"},
    {"deepseek_observer_launch_monitored", "task"},
    {"deepseek_observer_remove_shortcut", "task"},
    {"trae_observer_status", "task"},
    {"trae_observer_start", "task exePath:text?"},
    {"trae_observer_uninstall", "task"},
    {"trae_observer_create_shortcut", "task"},
    {"trae_observer_remove_shortcut", "task"},
    {"cli_status", "task"},
    {"cli_install", "task harness:text"},
    {"cli_open_terminal", "UI harness:text"},
};

// Compares in both directions. Each row must be found with its signature, and then each entry of
// commands() must have been seen, so a command added to the program without a row here fails as
// well.
TEST(CommandTable, EveryCommandIsFoundAndReadsItsArgumentsInOrder) {
  std::set<std::string_view> seen;
  for (const auto& e : kTable) {
    const Command* c = find_command(e.name);
    // Ends the test on a missing name, because the lines below dereference the pointer.
    ASSERT_NE(c, nullptr) << e.name;
    EXPECT_EQ(c->name, e.name);
    EXPECT_EQ(signature(*c), e.signature) << e.name;
    seen.insert(c->name);
  }
  for (const auto& c : commands()) EXPECT_TRUE(seen.count(c.name)) << "unexpected command " << c.name;
}

TEST(CommandTable, NamesThatAreNotCommandsAreNotHandled) {
  CommandHarness h;
  // Near misses of real names: changed case at the start, at the end and throughout, a space on
  // either side, and one character too many. The entry with the NUL needs its explicit length of
  // 15, 14 letters and the NUL, since building it from a plain literal would stop at the NUL and
  // give the real name.
  const std::string names[] = {
      std::string(9, 'a'),
      std::string(28, 'a'),
      std::string(30, 'a'),
      std::string(32, 'a'),
      std::string(35, 'a'),
      "short",
      "",
      "Serial_connect",
      "SERIAL_CONNECT",
      "serial_connect ",
      " serial_connect",
      std::string("serial_connect\0", 15),
      "serial_connecT",
      "Floating_transparency_supported",
      "event.listen",
      "floating_transparency_supported_",  // 32 characters
  };
  for (const auto& name : names) {
    EXPECT_EQ(find_command(name), nullptr) << name;
    RecordedCall call(name, Json::object());
    shell::Reply keep = call.call.reply;  // the shell keeps it to answer "not found"
    // False means the call was left alone, and no reply may have been sent either, or the shell's
    // own "not found" would be a second answer. The call is moved in, so answered() asks the
    // surrounding record.
    EXPECT_FALSE(invoke_dispatch(std::move(call.call), h.ctx)) << name;
    EXPECT_FALSE(call.answered()) << name;
  }
}

TEST(CommandTable, MatchingAllocatesNothing) {
  // Views rather than strings, so the list costs no allocation. Several names are longer than the
  // usual short-string buffer, so a matcher that copied them into a std::string would show up in
  // the counter.
  const std::string_view names[] = {
      "serial_connect", "floating_transparency_supported", "deepseek_observer_launch_monitored",
      "Serial_connect", "not_a_command_at_all_here",       "x"};
  // Nothing that allocates may stand between this reading and the comparison after the loop.
  long before = g_allocations.load();
  int found = 0;
  for (int round = 0; round < 100; ++round)
    for (auto n : names) found += find_command(n) != nullptr;
  EXPECT_EQ(g_allocations.load(), before);
  // Three of the six names are commands, over 100 rounds: 300. This also proves that the loop did
  // real lookups, hits and misses alike.
  EXPECT_EQ(found, 300);
}

}  // namespace
}  // namespace dv
