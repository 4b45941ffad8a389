/*
 * Sets up the web context and settings that the views share, and answers requests for the app
 * scheme from the asset server. A request arrives through the callback registered on the context
 * and is finished within that call, with the body held in memory. The callbacks keep plain
 * pointers to this object and to the asset server, so both must stay in place as long as the
 * context and its views can call them.
 */
#include "shell/gtk/web_context.hpp"

#include <libsoup/soup.h>

#include <string>
#include <utility>

namespace dv::shell::gtk {
namespace {

void serve(WebKitURISchemeRequest* request, const AssetServer& assets) {
  AssetResponse r = assets.serve(webkit_uri_scheme_request_get_uri(request));
  // The body moves into the bytes WebKit reads: a page's file is copied once, when it is decompressed.
  auto* body = new std::string(std::move(r.body));
  // WebKit may read the stream after this function has returned. The bytes therefore own the heap
  // string and delete it when their last reference goes; until then data() stays valid.
  GObjectPtr<GBytes> bytes(
      g_bytes_new_with_free_func(
          body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body),
      g_bytes_unref);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  // `body` can still be read here, since `bytes` holds it until the end of the function.
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body->size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(r.status), r.reason.c_str());
  webkit_uri_scheme_response_set_content_type(response.get(), r.mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

WebContext::WebContext(AssetServer& assets, const std::optional<std::filesystem::path>& web_data, bool devtools)
    : assets_(assets) {
  GObjectPtr<WebKitWebsiteDataManager> data;
  if (web_data) {
    const auto base = web_data->string();
    const auto cache = (*web_data / "cache").string();
    // Both folders are given, as WebKit would otherwise put its cache in the user's general cache
    // folder. With web_data "/d", storage lies under "/d" and the cache under "/d/cache".
    data.reset(webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                               cache.c_str(), nullptr));
  } else {
    data.reset(webkit_website_data_manager_new_ephemeral());
  }
  context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  // This model keeps the least in memory. The app's own files come from the asset server anyway.
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const std::string scheme(kAppScheme);
  // WebKit keeps `this`, so the object must not change its address; the deleted copy operations
  // rule out moving as well.
  webkit_web_context_register_uri_scheme(
      context_.get(), scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) {
        serve(request, static_cast<const WebContext*>(self)->assets_);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  // Without this the app's pages would not count as a secure context and would lack the web
  // features limited to one. The next call lets cross-origin requests to the scheme take part in
  // CORS checks.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  settings_.reset(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings_.get(), devtools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings_.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings_.get(), FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings_.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings_.get(), devtools);
}

// The context can only be given at construction, and a related view brings its own, so just one of
// the two is passed. The view comes back with a floating reference, which the container it is
// added to takes over.
GtkWidget* WebContext::new_view(WebKitUserContentManager* content, WebKitWebView* related) const {
  GtkWidget* view =
      related ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", content,
                                        "settings", settings_.get(), nullptr))
              : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                        content, "settings", settings_.get(), nullptr));
  // Fires for every finished load of every view, failed loads included, so release_prepared must
  // bear being called again.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer assets) {
                     if (event == WEBKIT_LOAD_FINISHED) static_cast<AssetServer*>(assets)->release_prepared();
                   }),
                   &assets_);
  return view;
}

}  // namespace dv::shell::gtk
