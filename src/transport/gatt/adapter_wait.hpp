#pragma once
// Waiting for the Bluetooth radio to be on.
#include <chrono>

#include "core/expected.hpp"

#include "platform/ble.hpp"

namespace dv::transport::gatt {

enum class Radio { on, stayed_off };

// Done at once when the radio is on, else at the first notice that it turned on (notices that it
// is off are passed over), else after `limit`. Fails when the state cannot be read or the notices
// end first. The subscription is made before the state is read and ends with the wait.
Expected<Radio, platform::ble::BleError> wait_until_powered(platform::ble::Adapter& adapter,
                                                            std::chrono::milliseconds limit);

}  // namespace dv::transport::gatt
