// command-host: the program's commands without its windows, for browser flows that drive the real
// native side from a page in Chromium. A headless shell routes the page's messages through the real
// IPC router, permission table and command table, as the desktop program does for its main window.
//
// Each line on stdin is one message of the page of window "main", in the form the page's bridge
// sends it:   {"id": 7, "message": {"cmd": "serial_connect", "args": {...}}}
// and its reply comes back as one line:   {"id": 7, "ok": true, "value": ...}
// Events delivered to the page (it listens through "event.listen", as the real page does) come as
// {"event": "connection_data", "payload": {...}}. The environment and the arguments are the program's
// (a test build reads its DV_TEST_* settings from the environment; `--serial-port PATH` offers that
// port in the device list, as the program's own argument does). The program's tray is there too:
// the line {"tray": "disconnect"} chooses that menu item as a user would; {"trayHost": false} takes
// the desktop's tray host away and {"close": "main"} is the window's close button. When the program
// asks to exit, the host prints {"exit": code} and ends with that code; end of input ends it too.
#include "core/json.hpp"
#include "main/app_handlers.hpp"
#include "main/main_window.hpp"
#include "shell/headless/headless_app.hpp"
#include "transport/active_connection.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::mutex out_mutex;

void print(const dv::Json& line) {
  std::lock_guard lock(out_mutex);
  std::cout << line.dump(-1, ' ', false, dv::Json::error_handler_t::replace) << std::endl;
}

}  // namespace

int main() {
  dv::Runtime runtime;
  dv::transport::ActiveConnection connection;

  dv::shell::Handlers handlers = dv::app_handlers(runtime, connection);
  const dv::TrayLink tray_link = dv::tray_link(runtime, connection);
  handlers.setup = [&tray_link](dv::shell::App& app) { return dv::setup_tray(app, tray_link, std::nullopt); };

  dv::shell::Context context;
  context.identity = {"Dorvalink Studio", "com.dorvalink.studio", DV_APP_VERSION};
  context.windows = {dv::shell::WindowOptions{.label = std::string(dv::kMainWindow), .title = "Dorvalink Studio"}};
  dv::shell::headless::HeadlessApp app(context, handlers);
  if (auto started = app.start(); !started) {
    std::cerr << "command-host: " << started.error() << "\n";
    return 1;
  }

  std::atomic<bool> input_open{true};
  std::thread reader([&] {
    for (std::string line; std::getline(std::cin, line);) {
      const dv::Json request = dv::Json::parse(line, nullptr, false);
      if (request.is_object() && request.contains("tray") && request["tray"].is_string()) {
        app.invoke_on_ui([&app, item = request["tray"].get<std::string>()] { app.choose_tray_item(item); });
        continue;
      }
      if (request.is_object() && request.contains("trayHost") && request["trayHost"].is_boolean()) {
        app.invoke_on_ui([&app, on = request["trayHost"].get<bool>()] { app.set_tray_available(on); });
        continue;
      }
      if (request.is_object() && request.contains("close") && request["close"].is_string()) {
        app.invoke_on_ui([&app, label = request["close"].get<std::string>()] { app.request_close(label); });
        continue;
      }
      if (!request.is_object() || !request.contains("id") || !request.contains("message")) {
        std::cerr << "command-host: not a request: " << line << "\n";
        continue;
      }
      const dv::Json id = request["id"];
      app.post(std::string(dv::kMainWindow), request["message"].dump(), [id](bool ok, dv::Json value) {
        print({{"id", id}, {"ok", ok}, {"value", std::move(value)}});
      });
    }
    input_open = false;
    app.invoke_on_ui([] {});  // wakes the loop
  });

  std::size_t delivered = 0;
  auto clock = std::chrono::steady_clock::now();
  while (input_open) {
    app.pump_until([&] { return !input_open; }, std::chrono::milliseconds(20));
    const auto deliveries = app.deliveries();
    for (; delivered < deliveries.size(); ++delivered)
      if (deliveries[delivered].window == dv::kMainWindow)
        print({{"event", deliveries[delivered].event}, {"payload", deliveries[delivered].payload}});
    // The shell's delayed UI work follows real time here.
    const auto now = std::chrono::steady_clock::now();
    app.advance(std::chrono::duration_cast<std::chrono::milliseconds>(now - clock));
    clock = now;
    if (const auto code = app.exit_code()) {
      print({{"exit", *code}});
      std::_Exit(*code);  // as the program's process ends, without waiting for the reader's input
    }
  }
  reader.join();
  return 0;
}
