#include "platform/x11/atspi_connection_context.hpp"

#include <atspi/atspi.h>
#include <dlfcn.h>

#include <atomic>

namespace brindle::x11 {

namespace {

using AttachConnection = void (*)(DBusConnection*, GMainContext*);

std::atomic<GMainContext*> routed_context{nullptr};

// libatspi's own definition, found after the executable's in the lookup order.
AttachConnection libatspi_attach() {
    static const AttachConnection attach =
        reinterpret_cast<AttachConnection>(dlsym(RTLD_NEXT, "atspi_dbus_connection_setup_with_g_main"));
    return attach;
}

// Whether `address` lies in the same loaded object as libatspi's definition: only libatspi's own
// attachments are moved, never those of another library that uses the call for connections of its own.
bool inside_libatspi(const void* address) {
    static const void* libatspi_base = [] {
        Dl_info info{};
        const auto attach = libatspi_attach();
        return attach != nullptr && dladdr(reinterpret_cast<const void*>(attach), &info) != 0 ? info.dli_fbase
                                                                                              : nullptr;
    }();
    Dl_info info{};
    return libatspi_base != nullptr && dladdr(address, &info) != 0 && info.dli_fbase == libatspi_base;
}

} // namespace

void route_atspi_connections_to(GMainContext* context) {
    routed_context.store(context, std::memory_order_release);
}

namespace {

void attach_connection(DBusConnection* connection, GMainContext* context, const void* caller) {
    const AttachConnection attach = libatspi_attach();
    if (attach == nullptr) {
        // Not reachable while libatspi is loaded; said plainly, as the connection is never dispatched.
        g_critical("libatspi's connection setup cannot be found; a D-Bus connection stays unattended");
        return;
    }
    GMainContext* routed = routed_context.load(std::memory_order_acquire);
    if (routed != nullptr && (context == nullptr || context == g_main_context_default()) &&
        inside_libatspi(caller)) {
        context = routed;
    }
    attach(connection, context);
}

} // namespace

} // namespace brindle::x11

// Brindle's definition of libatspi's attach call (see atspi_connection_context.hpp): it has libatspi's
// name and signature so that libatspi's own calls arrive here.
extern "C" __attribute__((visibility("default"), noinline)) void
atspi_dbus_connection_setup_with_g_main(DBusConnection* connection, GMainContext* context) {
    brindle::x11::attach_connection(connection, context, __builtin_return_address(0));
}
