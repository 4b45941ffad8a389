#pragma once
// A thread with a stack of a given size, run to its end.
#include <cstddef>
#include <functional>
#include <string>

namespace dv::platform {

// Runs body on a new thread with the stack size and name, and waits for it. false when the thread
// cannot be created (body has not run).
bool run_thread_with_stack(std::size_t stack_bytes, const std::string& name, const std::function<void()>& body);

}  // namespace dv::platform
