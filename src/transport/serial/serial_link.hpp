#pragma once
// The serial link: opening the keyboard's configuration port as the active link, its reader and
// writer tasks, and the last port opened.
#include <cstdint>
#include <optional>
#include <string>

#include "core/runtime.hpp"
#include "shell/app.hpp"
#include "transport/active_connection.hpp"
#include "transport/serial/device_link.hpp"

namespace dv::transport::serial {

// The user's text for a failed open of `port`. No access and another program's hold are told apart
// and name the port (no COM-port wording: these are the Linux program's texts).
std::string serial_open_error_text(const SerialError& error, const std::string& port);

// Whether a failed open is worth another attempt after a pause.
bool open_failure_is_retried(SerialErrorKind kind);

// Makes `port` the active link and answers its id; rejects with the open failure's text. Only
// ports that a device list offered or the command line named are opened. The link's reader and
// writer run on the runtime's link thread.
Task<std::uint64_t> connect(shell::App& app, Runtime& runtime, ActiveConnection& connection, DeviceLink& link,
                            std::string port);

void remember_serial_port(DeviceLink& link, const std::string& port);
std::optional<std::string> last_serial_port(DeviceLink& link);

// Whether `port` may be opened: a device list offered it, or the command line names it.
bool port_accepted(DeviceLink& link, const std::string& port);

}  // namespace dv::transport::serial
