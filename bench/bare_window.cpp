// The start-up benchmark's peer: a bare GTK window with one WebKitGTK view and the web settings of
// the program's own windows (the app scheme, cache model, no hardware acceleration, the web
// processes' environment), showing one small page with a header. Like the program's test probe, it
// appends the JSON text the page posts to "dvprobe" as one line to the file DV_TEST_PROBE names, and
// adds the script DV_TEST_SCRIPT names at the document's start. With DV_BARE_PAGES (a folder of
// built pages) and DV_BARE_CSP it shows the program's own index.html instead, each file with that
// policy as the program serves it: what the pages cost without the rest of the program. Not a
// benchmark on its own: bench_startup starts it.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/web_process_env.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr char kPage[] =
    "<!doctype html><html><head><meta charset=\"UTF-8\"><title>Bare window</title></head>"
    "<body><header>Dorvalink Studio</header></body></html>";

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

struct Pages {
  std::string folder;
  std::string csp;
};

// One file of the built pages, read when asked for, as the program serves its embedded copy.
void serve_pages(WebKitURISchemeRequest* request, gpointer data) {
  const auto& pages = *static_cast<const Pages*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/") path = "/index.html";
  gchar* bytes = nullptr;
  gsize size = 0;
  if (path.find("..") != std::string::npos ||
      !g_file_get_contents((pages.folder + path).c_str(), &bytes, &size, nullptr)) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page file %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  gchar* type = g_content_type_guess(path.c_str(), reinterpret_cast<const guchar*>(bytes), size, nullptr);
  gchar* mime = g_content_type_get_mime_type(type);
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, mime);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime);
  soup_message_headers_append(headers, "Content-Security-Policy", pages.csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_free(mime);
  g_free(type);
}

gboolean on_probe(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer file) {
  char* text = jsc_value_to_string(message);
  if (std::FILE* out = std::fopen(static_cast<const char*>(file), "a")) {
    std::fprintf(out, "%s\n", text);
    std::fclose(out);
  }
  g_free(text);
  JSCValue* done = jsc_value_new_null(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, done);
  g_object_unref(done);
  return TRUE;
}

std::string read_file(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main() {
  const char* probe = std::getenv("DV_TEST_PROBE");
  const char* script = std::getenv("DV_TEST_SCRIPT");
  const char* data = std::getenv("DV_BARE_DATA");
  if (!probe || !script || !data) {
    std::fprintf(stderr, "bench_bare_window: needs DV_TEST_PROBE, DV_TEST_SCRIPT and DV_BARE_DATA\n");
    return 2;
  }
  dv::shell::gtk::set_web_process_environment();
  if (!gtk_init_check(nullptr, nullptr)) return 1;

  const std::string cache = std::string(data) + "/cache";
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const char* pages_folder = std::getenv("DV_BARE_PAGES");
  const char* pages_csp = std::getenv("DV_BARE_CSP");
  Pages pages{pages_folder ? pages_folder : "", pages_csp ? pages_csp : ""};
  if (pages_folder)
    webkit_web_context_register_uri_scheme(context, "dorvalink", serve_pages, &pages, nullptr);
  else
    webkit_web_context_register_uri_scheme(context, "dorvalink", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "dorvalink");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "dorvalink");

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "dvprobe", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::dvprobe", G_CALLBACK(on_probe),
                   const_cast<char*>(probe));
  const std::string text = read_file(script);
  WebKitUserScript* user = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user);
  webkit_user_script_unref(user);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "dorvalink://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
