#pragma once
// What a backend needs to run the program: the built-in application context and the handlers the
// program registers. Backends: shell/gtk (the desktop) and shell/headless (native tests).
#include "core/embedded.hpp"
#include "shell/app.hpp"
#include "shell/call.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dv::shell {

// Hands one named command call to the program. false: the name is not one of its commands (the
// shell then rejects the call with "Command <name> not found").
using InvokeHandler = std::function<bool(App&, CommandCall)>;

// Admission of a built-in "group.operation" for the calling window: the refusal text when it is not
// admitted.
using AdmitBuiltin = std::function<Expected<void>(std::string_view window, std::string_view operation)>;

using WindowEventHandler = std::function<void(App&, WindowEvent&)>;
using SecondInstanceHandler = std::function<void(App&, std::vector<std::string> args, std::string cwd)>;
// Runs once on the UI thread before the event loop; an error text fails the start.
using SetupHandler = std::function<Expected<void>(App&)>;
// A page's link to a web address (http or https) that opens in a new window: handed to the desktop's
// browser; the window's own page stays where it is.
using WebLinkHandler = std::function<void(std::string_view url)>;

// Everything fixed at build time that the shell runs with.
struct Context {
  AppIdentity identity;
  std::vector<WindowOptions> windows;  // created at start, in order
  std::string csp;                     // the Content-Security-Policy response header
  std::span<const embed::Asset> assets;
  std::optional<Icon> default_icon;  // windows and the tray
  bool devtools = false;
  // The test probe and script (DV_TEST_PROBE, DV_TEST_SCRIPT) are read from the environment: test
  // builds only, never a build that ships.
  bool test_probe = false;
};

// Per-user places the shell needs; computed from the known folders at start.
struct Places {
  std::optional<std::filesystem::path> instance_key;  // single instance: one instance per key
  std::optional<std::filesystem::path> web_data;      // page storage (local storage, caches)
};

// The program's registrations, in the order start-up makes them.
struct Handlers {
  std::optional<SecondInstanceHandler> single_instance;  // none: no single-instance guard
  bool clipboard = false;                                // the clipboard extension
  SetupHandler setup;
  InvokeHandler invoke;
  std::vector<WindowEventHandler> window_event;
  AdmitBuiltin admit_builtin;    // none: every built-in operation is refused
  WebLinkHandler open_web_link;  // none: such links do nothing
};

}  // namespace dv::shell
