#pragma once
// The pages' commands on the active link, and its release from the tray.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/runtime.hpp"
#include "shell/app.hpp"
#include "shell/call.hpp"
#include "transport/active_connection.hpp"

namespace dv::transport {

// Queues the payload of a raw body (8-byte little-endian connection id, then the bytes) for the
// active link's writer where the call arrives: null at once when the queue has room; while it is
// full, nullopt, and the queue settles `reply` once it takes the block (null) or its link ends
// (rejected with null), with no task waiting meanwhile. Every other failure throws JSON null.
std::optional<Json> transport_send_data(ActiveConnection& connection, const shell::Body& body,
                                        const shell::Reply& reply);

// Ends the active link when `connection_id` is absent or names it; a stale id changes nothing.
Task<Json> transport_close(shell::App& app, ActiveConnection& connection, std::optional<std::uint64_t> connection_id);

// The tray's "disconnect" and "quit": empties the slot and announces the link that was active, with
// "byUser": true added to the event, so that the page treats it as the user's disconnect (no automatic
// reconnection) and not as a lost cable. Neither logs nor clears the device-list cache (the tray
// writes its own log line first).
void release_active_connection(shell::App& app, ActiveConnection& connection);

// Opens the port named "id" as the active link and answers its id.
Task<Json> serial_connect(shell::App& app, Runtime& runtime, ActiveConnection& connection, std::string id);
// The last port a connect opened, or null.
Task<Json> serial_last_port();
// The serial ports for the connection dialog; rejects with null when the scan fails.
Task<Json> serial_list_devices(Runtime& runtime, ActiveConnection& connection);

// The payload of "connection_data" as JSON text: {"connectionId": id, "data": [one number a byte]}.
std::string connection_data_json(std::uint64_t id, const std::uint8_t* data, std::size_t size);

// The two events of the link, best effort. "connection_disconnected" is {"connectionId": id}, plus
// "byUser": true when the user ended the link outside the page.
void emit_connection_data(shell::App& app, std::uint64_t id, const std::uint8_t* data, std::size_t size);
void emit_connection_disconnected(shell::App& app, std::uint64_t id, bool by_user = false);

}  // namespace dv::transport
