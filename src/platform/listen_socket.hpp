#pragma once
// Options of a listening TCP socket that only the system can give.
#include <chrono>

namespace dv::platform {

// Asks the system to hand the listener's connections to accept() only once they have sent their
// first bytes, or after about `longest` of silence: a client that connects and stays silent then
// holds no place among those being served meanwhile. False where the system cannot.
bool accept_after_first_bytes(int listener, std::chrono::seconds longest);

}  // namespace dv::platform
