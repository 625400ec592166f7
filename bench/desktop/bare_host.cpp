// The floor of the start-up benchmark: a bare WebKitGTK host serving the same page from memory
// over a custom scheme, with one message handler that answers every call. It prints the same
// lines as the layer host: "loaded" on DOMContentLoaded and "rtt P50 P99" after the round trips.

#include "intervals.hpp"

#include <desktop/assets.hpp>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace bench_pages {
// The page table that serve looks each request's path up in.
desktop::AssetTable pages();
}

namespace {

void serve(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto found = desktop::resolve(bench_pages::pages(), path ? path : "");
    auto bytes = found ? desktop::decompress(*found->asset) : std::nullopt;
    if (!bytes) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The response and stream hold their own references, so the three unrefs afterwards drop only
    // this function's.
    GBytes* data = g_bytes_new(bytes->data(), bytes->size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
    // Copied into a std::string so a NUL-terminated pointer can be passed to WebKit.
    std::string type(desktop::content_type(found->asset->path));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(data);
}

// Sorts each message by a quoted keyword found anywhere in its text and answers every message,
// known or not, with "null". The page sends its next no-op only after that answer arrives.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
    char* text = jsc_value_to_string(value);
    std::string message = text;
    g_free(text);
    // Static so the gaps collect across messages until "done" prints them.
    static RoundTrips trips;
    if (message.find("\"noop\"") != std::string::npos) {
        trips.call_arrived();
    } else if (message.find("\"loaded\"") != std::string::npos) {
        std::printf("loaded\n");
        std::fflush(stdout);
    } else if (message.find("\"done\"") != std::string::npos) {
        trips.report();
    }
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "null");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_new();
    // The document-viewer model keeps WebKit's caching to a minimum.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    // The app scheme is registered as secure and CORS-enabled so the page can use it like an
    // ordinary secure origin.
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The "bench" signal detail must match the handler name registered below, or no message
    // reaches on_message.
    g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench",
                                                                           nullptr);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    // gtk_main then runs until the window is destroyed.
    webkit_web_view_load_uri(view, "app://localhost/index.html");
    gtk_main();
    return 0;
}
