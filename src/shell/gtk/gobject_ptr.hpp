#pragma once
// An owning pointer to a GObject (or another ref-counted GLib/WebKit type with its own unref), and
// signal connections that own the data their handler gets.
#include <glib-object.h>

#include <memory>

namespace dv::shell::gtk {

template <class T>
class GObjectPtr {
 public:
  using Unref = void (*)(T*);
  GObjectPtr() = default;
  explicit GObjectPtr(T* p, Unref unref = default_unref) : p_(p, unref) {}
  GObjectPtr(std::nullptr_t, Unref unref) : p_(nullptr, unref) {}

  T* get() const { return p_.get(); }
  explicit operator bool() const { return p_ != nullptr; }
  void reset(T* p) { p_.reset(p); }

 private:
  static void default_unref(T* p) { g_object_unref(p); }
  std::unique_ptr<T, Unref> p_{nullptr, default_unref};
};

// Connects `callback` with `data` as its last argument; `data` is deleted when the connection ends
// (the instance is finalised or the handler disconnected).
template <class Data>
gulong connect_owned(gpointer instance, const char* signal, GCallback callback, Data* data) {
  return g_signal_connect_data(
      instance, signal, callback, data, [](gpointer d, GClosure*) { delete static_cast<Data*>(d); }, GConnectFlags(0));
}

}  // namespace dv::shell::gtk
