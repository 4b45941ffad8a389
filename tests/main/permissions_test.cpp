// Which built-in shell operations each window may call.
#include "main/permissions.hpp"

#include <gtest/gtest.h>

#include "support/expected.hpp"

namespace dv {
namespace {

// Null stands for "no refusal", so a row holds either this or the exact error text.
constexpr const char* kAdmitted = nullptr;

// One question to admit_builtin() and its answer. The refusal is a pointer and not a string,
// because an empty text could not be told apart from being admitted as clearly as null can.
struct Case {
  const char* window;
  const char* operation;
  const char* refusal;  // kAdmitted, or the text
};

// Window labels and operation names are compared whole and with case: "Main", "floating-detail-2"
// and "window." match nothing, although each is close to a name that does. A refusal always
// repeats the operation as it was asked for, so the text for "Event.listen" keeps its capital.
const Case kCases[] = {
    // The capsule's label does not cover the detail card.
    {"floating", "window.title", kAdmitted},
    {"main", "window.title", kAdmitted},
    {"floating-detail", "window.title", "Command window.title not allowed by ACL"},
    // Listening for events works everywhere, so the detail card hears its updates.
    {"main", "event.listen", kAdmitted},
    {"floating", "event.listen", kAdmitted},
    {"floating-detail", "event.listen", kAdmitted},
    {"floating-detail", "event.unlisten", kAdmitted},
    {"floating-detail", "event.emit", kAdmitted},
    {"floating-detail", "event.emit_to", kAdmitted},
    // No page changes a window through the shell, not even the main window.
    {"main", "window.set_size", "Command window.set_size not allowed by ACL"},
    {"main", "window.show", "Command window.show not allowed by ACL"},
    {"main", "window.hide", "Command window.hide not allowed by ACL"},
    {"floating", "window.set_position", "Command window.set_position not allowed by ACL"},
    {"floating", "window.set_ignore_cursor_events", "Command window.set_ignore_cursor_events not allowed by ACL"},
    {"floating-detail", "window.set_size", "Command window.set_size not allowed by ACL"},
    {"main", "window.close", "Command window.close not allowed by ACL"},
    {"main", "window.toggle_maximize", kAdmitted},
    {"main", "window.is_visible", kAdmitted},
    // Clipboard text in main and floating only; images nowhere.
    {"main", "clipboard.read_text", kAdmitted},
    {"main", "clipboard.write_text", kAdmitted},
    {"floating", "clipboard.read_text", kAdmitted},
    {"floating-detail", "clipboard.read_text", "Command clipboard.read_text not allowed by ACL"},
    {"main", "clipboard.read_image", "Command clipboard.read_image not allowed by ACL"},
    {"floating", "clipboard.write_html", "Command clipboard.write_html not allowed by ACL"},
    {"main", "clipboard.clear", "Command clipboard.clear not allowed by ACL"},
    // The version query of the update check.
    {"main", "app.version", kAdmitted},
    {"floating", "app.version", kAdmitted},
    {"floating-detail", "app.version", "Command app.version not allowed by ACL"},
    {"main", "app.hide", "Command app.hide not allowed by ACL"},
    {"main", "path.join", kAdmitted},
    {"main", "webview.toggle_devtools", kAdmitted},
    {"main", "webview.set_zoom", "Command webview.set_zoom not allowed by ACL"},
    // Groups that no capability names.
    {"main", "tray.set_icon", "Command tray.set_icon not allowed by ACL"},
    {"main", "menu.new", "Command menu.new not allowed by ACL"},
    {"main", "image.from_bytes", "Command image.from_bytes not allowed by ACL"},
    {"main", "resources.close", "Command resources.close not allowed by ACL"},
    // Any other label gets no built-in operation; names are exact.
    {"settings", "event.listen", "Command event.listen not allowed by ACL"},
    {"", "event.listen", "Command event.listen not allowed by ACL"},
    {"Main", "event.listen", "Command event.listen not allowed by ACL"},
    {"floating-detail-2", "event.listen", "Command event.listen not allowed by ACL"},
    {"main", "Event.listen", "Command Event.listen not allowed by ACL"},
    {"main", "listen", "Command listen not allowed by ACL"},
    {"main", "window.", "Command window. not allowed by ACL"},
};

TEST(Permissions, EachWindowGetsExactlyItsGrants) {
  for (const auto& c : kCases) {
    // The null check has to come before the conversion, as building a std::string from a null
    // pointer is undefined. error_of() is expected to give nullopt for an admitted call, so both
    // outcomes fit one comparison.
    const auto expected = c.refusal ? std::optional<std::string>(c.refusal) : std::nullopt;
    EXPECT_EQ(test::error_of(admit_builtin(c.window, c.operation)), expected) << c.window << " " << c.operation;
  }
}

TEST(Permissions, TheTableGrantsItsOperationsAndNothingElse) {
  const auto& table = permission_table();
  // Adding or removing a grant changes this number, which makes every such change a deliberate
  // one. The smaller number at the end of the test must follow it.
  EXPECT_EQ(table.allowed.size(), 54u);
  EXPECT_TRUE(table.denied.empty());
  EXPECT_FALSE(table.own_commands_controlled);
  // Compared as a vector, so the order of the labels counts as well.
  const std::vector<std::string> both = {"floating", "main"};
  for (const auto& [op, grants] : table.allowed) {
    // rfind with start position 0 can match only at the very beginning, which makes it a prefix
    // test.
    const bool event = op.rfind("event.", 0) == 0;
    // Event operations carry two grants, one for main and floating together and one for the detail
    // card; every other operation carries only the first. This must end the test on failure, since
    // grants is indexed right after it.
    ASSERT_EQ(grants.size(), event ? 2u : 1u) << op;
    EXPECT_EQ(grants[0].windows, both) << op;
    if (event) {
      EXPECT_EQ(grants[1].windows, std::vector<std::string>{"floating-detail"}) << op;
    }
  }
  // Every operation of every group is either in the table or refused everywhere.
  std::size_t catalogue = 0;
  // Walks the shell's own list of operations instead of the table, so an operation added to the
  // shell without a grant is checked for refusal here with no new row. The full name is group,
  // dot, operation, as in "window.title".
  for (const auto& g : shell_groups()) {
    for (auto op : g.operations) {
      ++catalogue;
      const std::string full = std::string(g.name) + "." + std::string(op);
      // Granted operations were checked in the loop above; what remains must be refused for all
      // three windows.
      if (table.allowed.count(full)) continue;
      for (const char* w : {"main", "floating", "floating-detail"})
        EXPECT_FALSE(admit_builtin(w, full)) << w << " " << full;
    }
  }
  // More operations than grants means the refusal loop had something to refuse; with an empty list
  // it would pass without checking anything.
  EXPECT_GT(catalogue, 54u);
}

TEST(Permissions, OtherOriginsAreAdmittedNothing) {
  // The same call as the one below except for the last argument. With false the grant that main
  // holds does not help, and the refusal reads the same as for a missing grant.
  EXPECT_EQ(test::error_of(admit(permission_table(), "main", "event.listen", false)),
            "Command event.listen not allowed by ACL");
  EXPECT_TRUE(test::succeeded(admit(permission_table(), "main", "event.listen", true)));
}

TEST(Permissions, ADenialOutweighsAGrant) {
  // A copy, because the shared table must stay as it is for the other tests.
  auto table = permission_table();
  // The grant for the detail card is still in the table, so the refusal below can come only from
  // this entry. The denial names one window, and main keeps its access to the same operation.
  table.denied["event.listen"].push_back(OperationGrant{{"floating-detail"}});
  EXPECT_FALSE(admit(table, "floating-detail", "event.listen", true));
  EXPECT_TRUE(test::succeeded(admit(table, "main", "event.listen", true)));
}

}  // namespace
}  // namespace dv

namespace dv {
namespace {

// The program's own commands follow a different rule from the built-in operations. The two
// floating windows are held to a list each, while main and even an unknown label such as
// "some-window" are admitted; admit_builtin() gives an unknown label nothing. The lists differ
// from each other too: floating may call main_window_show but not floating_get_detail, and the
// detail card the other way round.
TEST(Permissions, TheFloatingWindowsCallOnlyTheCommandsTheirPagesUse) {
  struct Row {
    const char* window;
    const char* command;
    bool admitted;
  };
  for (const Row& r : std::vector<Row>{{"main", "serial_connect", true},
                                       {"main", "floating_detail_action", true},
                                       {"some-window", "monitor_stop", true},
                                       {"floating", "floating_apply_frame", true},
                                       {"floating", "activate_slot", true},
                                       {"floating", "main_window_show", true},
                                       {"floating", "floating_toggle", true},
                                       {"floating", "floating_get_detail", false},
                                       {"floating", "transport_send_data", false},
                                       {"floating", "monitor_set_mode", false},
                                       {"floating-detail", "floating_detail_action", true},
                                       {"floating-detail", "floating_get_detail", true},
                                       {"floating-detail", "floating_update_detail", false},
                                       {"floating-detail", "main_window_show", false}}) {
    const auto admitted = admit_command(r.window, r.command);
    EXPECT_EQ(admitted.has_value(), r.admitted) << r.window << " " << r.command;
    // The error may be read only when there is no value, hence the branch.
    if (!admitted) {
      EXPECT_EQ(admitted.error(), std::string("Command ") + r.command + " not allowed by ACL");
    }
  }
}

}  // namespace
}  // namespace dv
