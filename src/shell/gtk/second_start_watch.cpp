/*
 * Takes in second starts without blocking the main loop. One source on the listening socket
 * accepts connections, and each accepted connection gets a source and a reader of its own, called
 * when bytes or a hang-up arrive, until the notice is complete or has failed. The sources own
 * their heap state and delete it when they are removed.
 */
#include "shell/gtk/second_start_watch.hpp"

#include <glib-unix.h>

namespace dv::shell::gtk {
namespace {

struct Watch {
  const SingleInstance* instance;
  std::function<void(const SecondStart&)> on_start;
};

struct Pending {
  const Watch* watch;
  NoticeReader reader;
};

gboolean on_notice_readable(gint, GIOCondition, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  switch (p->reader.on_readable()) {
    case NoticeReader::State::more:
      return G_SOURCE_CONTINUE;
    case NoticeReader::State::done:
      // on_start has returned before the acknowledgement goes out, so the other process is held
      // until its notice has been handled.
      p->watch->on_start(p->reader.notice());
      p->reader.acknowledge();
      return G_SOURCE_REMOVE;
    case NoticeReader::State::failed:
      return G_SOURCE_REMOVE;
  }
  return G_SOURCE_REMOVE;
}

gboolean on_connection(gint, GIOCondition, gpointer data) {
  auto* watch = static_cast<const Watch*>(data);
  const int fd = watch->instance->accept_connection();
  if (fd < 0) return G_SOURCE_CONTINUE;
  g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_notice_readable,
                     new Pending{watch, NoticeReader(fd)}, [](gpointer d) { delete static_cast<Pending*>(d); });
  return G_SOURCE_CONTINUE;
}

}  // namespace

// Only the address of `instance` is kept, so it must outlive the source.
void watch_second_starts(const SingleInstance& instance, std::function<void(const SecondStart&)> on_start) {
  g_unix_fd_add_full(G_PRIORITY_DEFAULT, instance.fd(), G_IO_IN, on_connection,
                     new Watch{&instance, std::move(on_start)}, [](gpointer d) { delete static_cast<Watch*>(d); });
}

}  // namespace dv::shell::gtk
