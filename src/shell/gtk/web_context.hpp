#pragma once
// The one web context all windows' views belong to: page storage, the app scheme served from the
// embedded assets (with the content security policy the asset server adds), and the settings every
// view shares. The files the server prepared ahead go once a view's first page has loaded.
#include "shell/asset_server.hpp"
#include "shell/gtk/gobject_ptr.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>

namespace dv::shell::gtk {

class WebContext {
 public:
  // web_data: where pages keep their storage; none: in memory only.
  WebContext(AssetServer& assets, const std::optional<std::filesystem::path>& web_data, bool devtools);
  WebContext(const WebContext&) = delete;
  WebContext& operator=(const WebContext&) = delete;

  // A new view of this context with its own content manager; with `related`, it shares that view's
  // web process.
  GtkWidget* new_view(WebKitUserContentManager* content, WebKitWebView* related) const;

 private:
  AssetServer& assets_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitSettings> settings_;
};

}  // namespace dv::shell::gtk
