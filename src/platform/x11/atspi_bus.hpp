#pragma once
// The accessibility bus as the session bus sees it: the name org.a11y.Bus is owned by the desktop's bus
// launcher while an accessibility bus runs, and its object carries the desktop's assistive-technology
// switch (the IsEnabled property of org.a11y.Status), which the desktop's own settings turn on and which
// makes browsers expose their text fields and carets.
//
// Every call opens a private connection of its own to the session bus (never libdbus's shared one, which
// other libraries of the process may use), is bounded by a D-Bus timeout, and closes it again.

#include <dbus/dbus.h>

#include <expected>
#include <optional>
#include <string>

namespace brindle::x11 {

inline constexpr const char* A11Y_BUS_NAME = "org.a11y.Bus";
inline constexpr int SESSION_BUS_TIMEOUT_MS = 1000;

// The session bus address, without letting libdbus start a bus of its own when there is none.
std::optional<std::string> session_bus_address();

// A registered private connection to the session bus; the error says why there is none. The caller
// closes it with `close_session_bus`.
std::expected<DBusConnection*, std::string> open_session_bus();
void close_session_bus(DBusConnection* connection);

// The unique name that owns org.a11y.Bus now: empty when the accessibility bus is not running; the error
// says why the session bus could not be asked.
std::expected<std::string, std::string> accessibility_bus_owner(DBusConnection* session);

// Why the accessibility bus cannot be used now (no session bus, no owner of org.a11y.Bus); none when it
// is running.
std::optional<std::string> accessibility_bus_problem();

// Turns the desktop's assistive-technology switch on; the error says why it could not be.
std::expected<void, std::string> enable_assistive_technologies();

} // namespace brindle::x11
