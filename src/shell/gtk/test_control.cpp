/*
 * Serves line-based JSON requests on a Unix socket by running each script in a named window's web
 * view and writing its result back as one line. Each accepted client gets a heap Connection owning
 * its socket and line reader; read_next is called again only after an answer is written, so a
 * client's requests are handled one at a time and answered in order. The Connection is freed when
 * a read yields no line.
 */
#include "shell/gtk/test_control.hpp"

#include "shell/gtk/webkit_library.hpp"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace brindle::gtk {

namespace {

using Json = nlohmann::json;
using FindView = std::function<WebKitWebView*(std::string_view)>;

// Used by the callbacks of one client; find_view points at the lookup that start_test_control
// keeps for the life of the process.
struct Connection {
    GSocketConnection* socket = nullptr;
    GDataInputStream* in = nullptr;
    const FindView* find_view = nullptr;
};

void read_next(Connection* connection);

void write_line(Connection* connection, const Json& answer) {
    // Replacing invalid UTF-8 instead of throwing keeps a script's odd string from ending the
    // process; -1 keeps the whole answer on one line.
    const std::string line = answer.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection->socket));
    // Written synchronously and to completion before the next read starts; a write error is not
    // reported.
    g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr);
}

void close_connection(Connection* connection) {
    g_object_unref(connection->in);
    g_object_unref(connection->socket);
    delete connection;
}

// Answers with the function's result converted to JSON, or with WebKit's error message, then waits
// for the client's next line.
void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    GError* error = nullptr;
    JSCValue* value =
        webkit().webkit_web_view_call_async_javascript_function_finish(as_web_view(source), result, &error);
    if (value == nullptr) {
        write_line(connection,
                   Json{{"ok", false}, {"error", error != nullptr ? error->message : "no result"}});
        g_clear_error(&error);
    } else {
        char* text = webkit().jsc_value_to_json(value, 0);
        // When JavaScriptCore gives no JSON text, or text that does not parse, the value is
        // answered as null.
        Json parsed = text != nullptr ? Json::parse(text, nullptr, false) : Json(nullptr);
        g_free(text);
        g_object_unref(value);
        write_line(connection, Json{{"ok", true}, {"value", parsed.is_discarded() ? Json(nullptr) : parsed}});
    }
    read_next(connection);
}

void on_line(GObject* source, GAsyncResult* result, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    gsize length = 0;
    char* line =
        g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result, &length, nullptr);
    // End of stream, a read error or a line that is not UTF-8 all give null here and end the
    // connection.
    if (line == nullptr) {
        close_connection(connection);
        return;
    }
    const Json request = Json::parse(std::string_view(line, length), nullptr, false);
    g_free(line);
    // A malformed request gets an error answer but keeps the connection open, so a test can go on.
    if (!request.is_object() || !request.contains("window") || !request["window"].is_string() ||
        !request.contains("script") || !request["script"].is_string()) {
        write_line(connection, Json{{"ok", false}, {"error", "expected {\"window\": ..., \"script\": ...}"}});
        read_next(connection);
        return;
    }
    WebKitWebView* view = (*connection->find_view)(request["window"].get<std::string>());
    if (view == nullptr) {
        write_line(connection, Json{{"ok", false}, {"error", "no such window"}});
        read_next(connection);
        return;
    }
    const std::string script = request["script"].get<std::string>();
    // Length -1 reads the script up to its NUL; with no arguments, world or source URI the body
    // runs as an async function in the page's main world.
    webkit().webkit_web_view_call_async_javascript_function(view, script.c_str(), -1, nullptr, nullptr,
                                                            nullptr, nullptr, on_script_done, connection);
}

void read_next(Connection* connection) {
    g_data_input_stream_read_line_async(connection->in, G_PRIORITY_DEFAULT, nullptr, on_line, connection);
}

gboolean on_incoming(GSocketService*, GSocketConnection* socket, GObject*, gpointer data) {
    // The extra reference keeps the socket alive after the "incoming" handler returns.
    auto* connection = new Connection{G_SOCKET_CONNECTION(g_object_ref(socket)), nullptr,
                                      static_cast<const FindView*>(data)};
    connection->in = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(socket)));
    read_next(connection);
    // TRUE tells the service the connection has been taken.
    return TRUE;
}

} // namespace

void start_test_control(std::function<WebKitWebView*(std::string_view label)> find_view) {
    // An unset or empty variable leaves Brindle with no socket at all.
    const char* path = std::getenv(std::string(TEST_CONTROL_VARIABLE).c_str());
    if (path == nullptr || *path == '\0') {
        return;
    }
    // A socket file left by an earlier image of this process (the process plug-in's restart keeps the
    // environment) would refuse the address.
    unlink(path);
    GSocketService* service = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(path);
    GError* error = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error)) {
        // A failure to listen is only printed; Brindle runs on without the door.
        std::fprintf(stderr, "Brindle test control could not listen on %s: %s\n", path, error->message);
        g_clear_error(&error);
        g_object_unref(address);
        g_object_unref(service);
        return;
    }
    g_object_unref(address);
    // Lives as long as the process: the tests talk to it until they end Brindle.
    auto* kept = new FindView(std::move(find_view));
    g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), kept);
    g_socket_service_start(service);
}

} // namespace brindle::gtk
