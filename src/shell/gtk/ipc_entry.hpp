#pragma once
// Where the pages' calls come in: the IPC script added to the top frame of each window's pages and
// the "dv" message handler, which answers only text messages from that script (they carry the
// window's secret frame key) while the view shows one of our pages, and hands them to the router;
// replies go back on the UI thread.
#include "shell/gtk/ui_thread.hpp"
#include "shell/ipc.hpp"

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace dv::shell::gtk {

class IpcEntry {
 public:
  // The address the window's view shows now; nullptr when the window is gone.
  using PageAddress = std::function<const char*(const std::string& label)>;

  IpcEntry(IpcRouter& router, UiThread& ui, PageAddress address)
      : router_(router), ui_(ui), address_(std::move(address)) {}

  // Opens the channel in the pages of the window `label`, whose view uses `content`.
  void attach(WebKitUserContentManager* content, const std::string& label);

 private:
  struct Link {
    IpcEntry* entry;
    std::string label;
    std::string frame_key;
  };
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, Link* link);

  IpcRouter& router_;
  UiThread& ui_;
  PageAddress address_;
};

}  // namespace dv::shell::gtk
