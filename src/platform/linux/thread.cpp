/*
 * Runs a function on a new thread with a chosen stack size and blocks until it ends; false means
 * that the function never ran.
 */
#include "platform/thread.hpp"

#include <pthread.h>

namespace dv::platform {

bool run_thread_with_stack(std::size_t stack_bytes, const std::string& name, const std::function<void()>& body) {
  struct Start {
    // A plain pointer is enough, as the caller stays in this function until the join.
    const std::function<void()>* body;
    std::string name;
  } start{&body, name.substr(0, 15)};  // the kernel keeps 15 characters of a thread name
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  // Fails for a size below the system's minimum, and then no thread is created.
  const bool sized = pthread_attr_setstacksize(&attr, stack_bytes) == 0;
  pthread_t thread;
  const bool created = sized && pthread_create(
                                    &thread, &attr,
                                    [](void* p) -> void* {
                                      auto* s = static_cast<Start*>(p);
                                      // A longer name would be refused outright, not shortened,
                                      // which is why it was cut beforehand.
                                      pthread_setname_np(pthread_self(), s->name.c_str());
                                      (*s->body)();
                                      return nullptr;
                                    },
                                    &start) == 0;
  pthread_attr_destroy(&attr);
  if (!created) return false;
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace dv::platform
