/*
 * Asks the D-Bus session bus, through libdbus, whether the accessibility bus is running and
 * switches the desktop's assistive technologies on. The bus address comes from the environment
 * without starting a bus, and `open_session_bus` turns it into a registered private connection
 * that every caller releases with `close_session_bus`. `accessibility_bus_problem` and
 * `enable_assistive_technologies` each open their own connection, make one blocking call bounded
 * by SESSION_BUS_TIMEOUT_MS and close it before returning. Failures come back as text, taken from
 * the D-Bus error message when one is set.
 */
#include "platform/x11/atspi_bus.hpp"

#include <cstdlib>
#include <sys/stat.h>

namespace brindle::x11 {

namespace {

// The object path, interface and property that `enable_assistive_technologies` writes through the
// Properties interface.
constexpr const char* A11Y_BUS_PATH = "/org/a11y/bus";
constexpr const char* A11Y_STATUS_INTERFACE = "org.a11y.Status";
constexpr const char* IS_ENABLED = "IsEnabled";

// Uses the error's message when one is set and the fallback otherwise. It frees the error in both
// cases, so callers only initialise it.
std::string error_text(DBusError& error, const std::string& fallback) {
    std::string text = dbus_error_is_set(&error) ? std::string(error.message) : fallback;
    dbus_error_free(&error);
    return text;
}

// Sends `call` (which it releases) and waits for the answer; the error says why there is none.
std::expected<DBusMessage*, std::string> call_session(DBusConnection* session, DBusMessage* call) {
    // A null call means the message could not be built, which libdbus reports only when memory
    // runs out.
    if (call == nullptr) {
        return std::unexpected("out of memory");
    }
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(session, call, SESSION_BUS_TIMEOUT_MS, &error);
    // The call is released whether or not a reply came. A returned reply belongs to the caller,
    // who unrefs it.
    dbus_message_unref(call);
    if (reply == nullptr) {
        return std::unexpected(error_text(error, "no answer"));
    }
    return reply;
}

} // namespace

// The environment variable wins; an empty value counts as unset. Otherwise `$XDG_RUNTIME_DIR/bus`
// is used only when it exists and is a socket: XDG_RUNTIME_DIR=/tmp/r gives
// "unix:path=/tmp/r/bus".
std::optional<std::string> session_bus_address() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        address != nullptr && *address != '\0') {
        return std::string(address);
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat info {};
        if (stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            return "unix:path=" + socket;
        }
    }
    return std::nullopt;
}

std::expected<DBusConnection*, std::string> open_session_bus() {
    const auto address = session_bus_address();
    if (!address) {
        return std::unexpected("there is no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
    }
    DBusError error;
    dbus_error_init(&error);
    // A private connection must be closed by its owner before the last unref, which is what
    // `close_session_bus` does.
    DBusConnection* session = dbus_connection_open_private(address->c_str(), &error);
    if (session == nullptr) {
        return std::unexpected("the session bus cannot be reached: " + error_text(error, "no connection"));
    }
    // A lost session bus must not end the process, which is libdbus's default.
    dbus_connection_set_exit_on_disconnect(session, FALSE);
    // The bus routes method calls only after registration. On failure the connection is closed
    // here, so the caller has nothing to release.
    if (!dbus_bus_register(session, &error)) {
        close_session_bus(session);
        return std::unexpected("the session bus refused Brindle: " + error_text(error, "refused"));
    }
    return session;
}

void close_session_bus(DBusConnection* connection) {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

std::expected<std::string, std::string> accessibility_bus_owner(DBusConnection* session) {
    // `dbus_message_append_args` takes the address of a `const char*`, so the name needs a local
    // pointer.
    const char* name = A11Y_BUS_NAME;
    DBusMessage* call = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "GetNameOwner");
    if (call != nullptr) {
        dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    }
    DBusError error;
    dbus_error_init(&error);
    if (call == nullptr) {
        return std::unexpected("out of memory");
    }
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(session, call, SESSION_BUS_TIMEOUT_MS, &error);
    dbus_message_unref(call);
    if (reply == nullptr) {
        // Asking for a name nobody owns is answered with this error, not with an empty owner.
        if (dbus_error_has_name(&error, DBUS_ERROR_NAME_HAS_NO_OWNER)) {
            dbus_error_free(&error);
            return std::string();
        }
        return std::unexpected("the session bus did not answer: " + error_text(error, "no answer"));
    }
    const char* owner = nullptr;
    std::string answer;
    // A reply with no string argument yields an empty answer, which callers read as "no owner".
    // The error is freed either way.
    if (dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID) &&
        owner != nullptr) {
        answer = owner;
    }
    dbus_error_free(&error);
    dbus_message_unref(reply);
    return answer;
}

std::optional<std::string> accessibility_bus_problem() {
    auto session = open_session_bus();
    if (!session) {
        return session.error();
    }
    // The connection is closed before the owner result is looked at, so every return path below
    // leaves nothing open.
    const auto owner = accessibility_bus_owner(*session);
    close_session_bus(*session);
    if (!owner) {
        return owner.error();
    }
    if (owner->empty()) {
        return std::string("the accessibility bus is not running (nothing owns org.a11y.Bus)");
    }
    return std::nullopt;
}

std::expected<void, std::string> enable_assistive_technologies() {
    auto session = open_session_bus();
    if (!session) {
        return std::unexpected(session.error());
    }
    // Properties.Set takes the interface name, the property name and a variant; here the variant
    // holds boolean TRUE.
    DBusMessage* call =
        dbus_message_new_method_call(A11Y_BUS_NAME, A11Y_BUS_PATH, DBUS_INTERFACE_PROPERTIES, "Set");
    if (call != nullptr) {
        const char* interface = A11Y_STATUS_INTERFACE;
        const char* property = IS_ENABLED;
        const dbus_bool_t on = TRUE;
        DBusMessageIter args;
        DBusMessageIter variant;
        dbus_message_iter_init_append(call, &args);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &interface);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &property);
        dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &on);
        dbus_message_iter_close_container(&args, &variant);
    }
    // A null call (out of memory) is reported by `call_session`. The session is closed on both
    // outcomes.
    auto reply = call_session(*session, call);
    close_session_bus(*session);
    if (!reply) {
        return std::unexpected(reply.error());
    }
    // The reply's body is not read; its arrival alone counts as success.
    dbus_message_unref(*reply);
    return {};
}

} // namespace brindle::x11
