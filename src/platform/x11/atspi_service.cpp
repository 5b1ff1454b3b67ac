#include "platform/x11/atspi_service.hpp"

#include "platform/x11/atspi_bus.hpp"
#include "platform/x11/atspi_connection_context.hpp"
#include "platform/x11/x11_display.hpp"

#include <dbus/dbus.h>

#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace brindle::x11 {

namespace {

struct CallState {
    std::function<void()> work;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
};

gboolean run_call(gpointer data) {
    auto& state = *static_cast<std::shared_ptr<CallState>*>(data);
    state->work();
    {
        std::lock_guard guard(state->lock);
        state->done = true;
    }
    state->finished.notify_all();
    return G_SOURCE_REMOVE;
}

void free_call(gpointer data) {
    delete static_cast<std::shared_ptr<CallState>*>(data);
}

gboolean run_posted(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

gboolean quit_loop(gpointer data) {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
}

constexpr const char* CARET_MOVED = "object:text-caret-moved";

void on_event(AtspiEvent* event, void* data) {
    auto& core = *static_cast<AtspiCore*>(data);
    if (std::strncmp(event->type, CARET_MOVED, std::strlen(CARET_MOVED)) == 0) {
        if (event->source != nullptr && event->source == core.focused) {
            schedule_caret_snapshot(core);
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
        return;
    }
    const bool gained = std::strcmp(event->type, "focus:") == 0 || event->detail1 == 1;
    if (gained && event->source != nullptr) {
        // The same element taking the focus back (after a key grab, for one) keeps its snapshot: its
        // caret has not moved, and its application may be too busy to be asked just then.
        if (event->source != core.snapshot.element) {
            schedule_caret_snapshot(core);
        }
        if (core.focused != event->source) {
            if (core.focused != nullptr) {
                g_object_unref(core.focused);
            }
            core.focused = static_cast<AtspiAccessible*>(g_object_ref(event->source));
        }
    } else if (!gained && event->source != nullptr && event->source == core.focused) {
        g_object_unref(core.focused);
        core.focused = nullptr;
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// Asks the session bus for the accessibility bus; the error says why there is none.
std::optional<std::string> check_accessibility_bus() {
    auto opened = open_session_bus();
    if (!opened) {
        return opened.error();
    }
    DBusConnection* session = *opened;
    DBusError error;
    dbus_error_init(&error);
    std::optional<std::string> problem;
    DBusMessage* call =
        dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    DBusMessage* reply =
        call == nullptr ? nullptr : dbus_connection_send_with_reply_and_block(session, call, 1000, &error);
    const char* bus = nullptr;
    if (reply == nullptr ||
        !dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &bus, DBUS_TYPE_INVALID) || bus == nullptr ||
        *bus == '\0') {
        problem = "the accessibility bus is not running" +
                  (dbus_error_is_set(&error) ? " (" + std::string(error.message) + ")" : std::string());
    }
    if (reply != nullptr) {
        dbus_message_unref(reply);
    }
    if (call != nullptr) {
        dbus_message_unref(call);
    }
    dbus_error_free(&error);
    close_session_bus(session);
    return problem;
}

} // namespace

bool AtspiCore::run(std::function<void()> work, std::chrono::milliseconds limit) {
    if (!alive.load(std::memory_order_acquire)) {
        return false;
    }
    if (on_thread()) {
        work();
        return true;
    }
    auto state = std::make_shared<CallState>();
    state->work = std::move(work);
    g_main_context_invoke_full(context, G_PRIORITY_DEFAULT, &run_call, new std::shared_ptr<CallState>(state),
                               &free_call);
    std::unique_lock guard(state->lock);
    return state->finished.wait_for(guard, limit, [&] { return state->done; });
}

void AtspiCore::post(std::function<void()> work) {
    if (!alive.load(std::memory_order_acquire)) {
        return;
    }
    if (on_thread()) {
        work();
        return;
    }
    g_main_context_invoke_full(context, G_PRIORITY_DEFAULT, &run_posted,
                               new std::function<void()>(std::move(work)), &free_posted);
}

std::expected<AtspiService*, std::string> AtspiService::shared() {
    // libatspi keeps one connection and one cache for the whole process, and does not start afresh once
    // given up; so there is one service for the process, made when first asked for and kept. A failed
    // start is tried again at the next request.
    static std::mutex lock;
    static AtspiService* service = nullptr;
    std::lock_guard guard(lock);
    if (service == nullptr) {
        auto started = start();
        if (!started) {
            return std::unexpected(started.error());
        }
        service = started->release();
    }
    return service;
}

std::expected<std::unique_ptr<AtspiService>, std::string> AtspiService::start() {
    dbus_threads_init_default();
    if (auto problem = check_accessibility_bus()) {
        return std::unexpected(*problem);
    }
    std::unique_ptr<AtspiService> service(new AtspiService());
    std::promise<std::optional<std::string>> started;
    auto outcome = started.get_future();
    try {
        service->thread_ = std::thread([raw = service.get(), &started] { raw->run(started); });
    } catch (const std::system_error& error) {
        return std::unexpected("the accessibility thread cannot start: " + std::string(error.what()));
    }
    if (auto problem = outcome.get()) {
        service->thread_.join();
        return std::unexpected(*problem);
    }
    return service;
}

void AtspiService::run(std::promise<std::optional<std::string>>& started) {
    pthread_setname_np(pthread_self(), "brindle-atspi");
    AtspiCore& core = *core_;
    core.context = g_main_context_new();
    g_main_context_push_thread_default(core.context);
    core.thread = std::this_thread::get_id();
    // Every connection libatspi opens from now on, the accessibility bus and the private one to each
    // application, is dispatched on this thread's context, never on the default one the GTK shell runs.
    route_atspi_connections_to(core.context);
    // Should libatspi's calls not reach the routing, the accessibility bus is still moved here: holding
    // the default context meanwhile keeps the shell's loop from dispatching it in between (when the
    // shell's loop already runs, it holds the context, and the move follows at once).
    GMainContext* global = g_main_context_default();
    const bool held = g_main_context_acquire(global) != 0;
    const int rc = atspi_init();
    if (rc == 0 || rc == 1) {
        atspi_set_main_context(core.context);
    }
    if (held) {
        g_main_context_release(global);
    }
    if (rc != 0 && rc != 1) {
        route_atspi_connections_to(nullptr);
        g_main_context_pop_thread_default(core.context);
        started.set_value("libatspi could not connect to the accessibility bus");
        return;
    }
    // No longer grace period for applications that have just started: every call is bounded the same.
    atspi_set_timeout(ATSPI_DBUS_TIMEOUT_MS, 0);
    bus_.store(atspi_get_a11y_bus());
    AtspiEventListener* listener = atspi_event_listener_new(&on_event, &core, nullptr);
    atspi_event_listener_register(listener, "object:state-changed:focused", nullptr);
    atspi_event_listener_register(listener, "focus:", nullptr);
    atspi_event_listener_register(listener, CARET_MOVED, nullptr);
    loop_ = g_main_loop_new(core.context, FALSE);
    core.alive.store(true, std::memory_order_release);
    started.set_value(std::nullopt);

    g_main_loop_run(loop_);

    core.alive.store(false, std::memory_order_release);
    atspi_event_listener_deregister(listener, "object:state-changed:focused", nullptr);
    atspi_event_listener_deregister(listener, "focus:", nullptr);
    atspi_event_listener_deregister(listener, CARET_MOVED, nullptr);
    g_object_unref(listener);
    clear_caret_snapshot(core);
    if (core.focused != nullptr) {
        g_object_unref(core.focused);
        core.focused = nullptr;
    }
    // Whatever work is still queued runs now, so no caller waits for nothing and nothing it owns leaks.
    while (g_main_context_iteration(core.context, FALSE)) {
    }
    g_main_loop_unref(loop_);
    route_atspi_connections_to(nullptr);
    g_main_context_pop_thread_default(core.context);
}

AtspiService::~AtspiService() {
    if (thread_.joinable()) {
        if (loop_ != nullptr) {
            g_main_context_invoke(core_->context, &quit_loop, loop_);
        }
        thread_.join();
    }
}

bool AtspiService::connected() const {
    DBusConnection* bus = bus_.load();
    return bus != nullptr && dbus_connection_get_is_connected(bus);
}

bool is_unresponsive(AtspiCore& core, AtspiAccessible* accessible) {
    const AtspiObject* object = ATSPI_OBJECT(accessible);
    if (object->app == nullptr || object->app->bus_name == nullptr) {
        return false;
    }
    const auto it = core.unresponsive_until.find(object->app->bus_name);
    return it != core.unresponsive_until.end() && monotonic_ms() < it->second;
}

bool ran_out_of_time(std::uint64_t started_ms) {
    return monotonic_ms() - started_ms + 5 >= static_cast<std::uint64_t>(ATSPI_DBUS_TIMEOUT_MS);
}

void note_slow_call(AtspiCore& core, AtspiAccessible* accessible, std::uint64_t started_ms) {
    const AtspiObject* object = ATSPI_OBJECT(accessible);
    if (!ran_out_of_time(started_ms) || object->app == nullptr || object->app->bus_name == nullptr) {
        return;
    }
    core.unresponsive_until[object->app->bus_name] = monotonic_ms() + UNRESPONSIVE_MS;
}

} // namespace brindle::x11
