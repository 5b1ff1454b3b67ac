#include "desktop/single_instance.hpp"

#include <gio/gio.h>

#include <cstdio>
#include <utility>

namespace brindle::desktop {

namespace {

constexpr const char* SHOW_METHOD = "ShowMainWindow";
constexpr int SHOW_TIMEOUT_MS = 5000;
// RequestName's flag and answers, as the bus daemon defines them.
constexpr guint32 DO_NOT_QUEUE = 4;
constexpr guint32 PRIMARY_OWNER = 1;
constexpr guint32 ALREADY_OWNER = 4;

// The one later-start handler of the process; written on the main thread, read there by the bus calls.
std::function<bool()>& show_handler() {
    static std::function<bool()> handler;
    return handler;
}

std::string object_path(const std::string& bus_name) {
    std::string path = "/" + bus_name;
    for (char& c : path) {
        if (c == '.') {
            c = '/';
        }
    }
    return path;
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant*, GDBusMethodInvocation* invocation, gpointer) {
    if (g_strcmp0(method, SHOW_METHOD) != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   "Brindle knows no such method.");
        return;
    }
    const auto& show = show_handler();
    if (!show || !show()) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                   "Brindle is still starting.");
        return;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable VTABLE{on_method_call, nullptr, nullptr, {}};

// The interface the owner offers: one method without arguments.
GDBusInterfaceInfo* interface_info(const std::string& bus_name) {
    const std::string xml =
        "<node><interface name='" + bus_name + "'><method name='" + SHOW_METHOD + "'/></interface></node>";
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
    if (node == nullptr) {
        return nullptr;
    }
    GDBusInterfaceInfo* info = g_dbus_interface_info_ref(node->interfaces[0]);
    g_dbus_node_info_unref(node);
    return info;
}

// Asks the owner of `bus_name` to show its main window; a failure is reported, the start ends all the same.
void ask_owner_to_show(GDBusConnection* bus, const std::string& bus_name) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, bus_name.c_str(), object_path(bus_name).c_str(),
                                                  bus_name.c_str(), SHOW_METHOD, nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, SHOW_TIMEOUT_MS, nullptr, &error);
    if (reply != nullptr) {
        g_variant_unref(reply);
        return;
    }
    std::fprintf(stderr, "Brindle already runs, and it could not show its window: %s\n",
                 error != nullptr ? error->message : "no answer");
    g_clear_error(&error);
}

} // namespace

bool claim_single_instance(const std::string& bus_name) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        std::fprintf(stderr, "Brindle session bus unavailable, so a second start is not noticed: %s\n",
                     error != nullptr ? error->message : "unknown error");
        g_clear_error(&error);
        return true;
    }
    // The object is there before the name, so a later start that finds the name also finds the method.
    // The connection and the object stay for the life of the process.
    GDBusInterfaceInfo* info = interface_info(bus_name);
    if (info == nullptr || g_dbus_connection_register_object(bus, object_path(bus_name).c_str(), info,
                                                             &VTABLE, nullptr, nullptr, &error) == 0) {
        std::fprintf(stderr, "Brindle could not offer itself on the session bus: %s\n",
                     error != nullptr ? error->message : "bad interface");
        g_clear_error(&error);
        return true;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", bus_name.c_str(), DO_NOT_QUEUE), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        SHOW_TIMEOUT_MS, nullptr, &error);
    if (reply == nullptr) {
        std::fprintf(stderr, "Brindle could not claim its name on the session bus: %s\n", error->message);
        g_clear_error(&error);
        return true;
    }
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    if (answer == PRIMARY_OWNER || answer == ALREADY_OWNER) {
        return true;
    }
    ask_owner_to_show(bus, bus_name);
    return false;
}

void answer_later_starts(std::function<bool()> show) {
    show_handler() = std::move(show);
}

} // namespace brindle::desktop
