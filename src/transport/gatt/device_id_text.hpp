#pragma once
// The text form of a Bluetooth LE device's system id, carried as a device entry's "id": compact JSON
// naming the platform and the id's code units, {"Unix":[bytes of the id]} here. The form cannot be
// confused with another platform's, and turns back into the identical id.
#include <string>

#include "core/expected.hpp"

namespace dv::transport::gatt {

std::string ble_device_id_text(const std::string& device_id);

struct IdTextError {
  std::string message;  // the JSON reader's
};

// The device id. White space around the value is allowed; anything else after it, another shape,
// or another platform's form is refused.
Expected<std::string, IdTextError> parse_ble_device_id_text(const std::string& text);

}  // namespace dv::transport::gatt
