/*
 * Turns a function into a one-shot GLib source on the main context: it is moved to the heap, run
 * once and deleted by the source's destroy callback, which also runs if the source is removed
 * before its turn.
 */
#include "shell/gtk/ui_thread.hpp"

#include <glib.h>

namespace dv::shell::gtk {
namespace {

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_fn(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void UiThread::post(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)), free_fn);
}

void UiThread::post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_once,
                     new std::function<void()>(std::move(fn)), free_fn);
}

}  // namespace dv::shell::gtk
