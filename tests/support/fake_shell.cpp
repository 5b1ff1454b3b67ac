/*
 * Runs a fake shell whose own thread plays the main thread: main_loop runs the work queued on
 * `tasks_` under `lock_` one item at a time, while `data_lock_` guards the recorded calls, events,
 * windows, monitors and tray. Window, menu and tray operations go through on_main, which runs the
 * body inline on the main thread or queues it and waits for its result. Most operations are logged
 * through call, which also answers whether the test marked that operation as failing, and the body
 * then changes the FakeWindow or tray state that a test reads back.
 */
#include "support/fake_shell.hpp"

#include <future>
#include <png.h>
#include <pthread.h>

namespace brindle::testing {

FakeShell::FakeShell() {
    // The thread publishes its own id through the promise, and the constructor waits for it, so
    // is_main_thread answers correctly once construction ends; `started` may be captured by
    // reference because id.get() does not return before set_value.
    std::promise<std::thread::id> started;
    auto id = started.get_future();
    main_thread_ = std::thread([this, &started] {
        started.set_value(std::this_thread::get_id());
        main_loop();
    });
    main_id_ = id.get();
}

FakeShell::~FakeShell() {
    {
        std::lock_guard guard(lock_);
        // stopping_ is set under lock_, so the loop cannot miss it between checking its predicate
        // and going to sleep.
        stopping_ = true;
    }
    wake_.notify_all();
    main_thread_.join();
}

void FakeShell::main_loop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [this] { return stopping_ || !tasks_.empty(); });
            // Reached only when stopping_ is set and the queue is empty, so tasks queued before
            // destruction still run before join returns.
            if (tasks_.empty()) {
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // The task runs without lock_ held, so it may queue further work or call on_main, which
        // then runs inline.
        task();
    }
}

template <typename Fn> auto FakeShell::on_main(Fn&& fn) -> decltype(fn()) {
    // On the main thread the body runs inline, since queuing it would wait on a result that only
    // this same thread could produce.
    if (is_main_thread()) {
        return fn();
    }
    std::packaged_task<decltype(fn())()> task(std::forward<Fn>(fn));
    auto result = task.get_future();
    {
        std::lock_guard guard(lock_);
        // The queued lambda refers to the stack-local task by reference; this holds because
        // result.get() below blocks until the task has run, and an exception from fn reaches the
        // caller through the future.
        tasks_.emplace_back([&task] { task(); });
    }
    wake_.notify_all();
    return result.get();
}

void FakeShell::run_on_main_sync(const std::function<void()>& fn) {
    on_main([&] { fn(); });
}

void FakeShell::drain_main_thread() {
    on_main([] {});
}

bool FakeShell::is_main_thread() const {
    return std::this_thread::get_id() == main_id_;
}

ShellResult FakeShell::run_on_main_thread(std::function<void()> task) {
    // Fails when the test marked it failing or refuses tasks; unlike on_main it does not wait, so
    // success means only that the task was queued or, on the main thread, already run.
    if (call("run_on_main_thread") || refuse_tasks_) {
        return std::unexpected(failure("run_on_main_thread"));
    }
    if (is_main_thread()) {
        task();
        return {};
    }
    {
        std::lock_guard guard(lock_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
    return {};
}

void FakeShell::refuse_main_thread_tasks(bool refuse) {
    refuse_tasks_ = refuse;
}

void FakeShell::log(std::string entry) {
    std::lock_guard guard(data_lock_);
    calls_.push_back(std::move(entry));
}

// Logs the operation, with the detail after a space when there is one, then answers whether fail
// was called for that operation name; the detail plays no part in the match.
bool FakeShell::call(const std::string& operation, const std::string& detail) {
    log(detail.empty() ? operation : operation + " " + detail);
    std::lock_guard guard(data_lock_);
    return failing_.contains(operation);
}

void FakeShell::fail(const std::string& operation) {
    std::lock_guard guard(data_lock_);
    failing_.insert(operation);
}

std::vector<std::string> FakeShell::calls() {
    std::lock_guard guard(data_lock_);
    return calls_;
}

void FakeShell::note(std::string entry) {
    log(std::move(entry));
}

void FakeShell::clear_calls() {
    std::lock_guard guard(data_lock_);
    calls_.clear();
}

std::vector<EmittedEvent> FakeShell::events() {
    std::lock_guard guard(data_lock_);
    return events_;
}

std::vector<EmittedEvent> FakeShell::events_named(std::string_view name) {
    std::vector<EmittedEvent> out;
    // Filters a snapshot taken by events(), so events recorded meanwhile are not seen.
    for (auto& event : events()) {
        if (event.name == name) {
            out.push_back(event);
        }
    }
    return out;
}

FakeShell::TrayView FakeShell::tray() {
    std::lock_guard guard(data_lock_);
    return tray_;
}

// These hooks, handlers and plugins are read without data_lock_, just as their setters write them
// without it.
SetupHook FakeShell::setup_hook() {
    return setup_hook_;
}
WindowEventHandler FakeShell::window_event_handler() {
    return window_event_handler_;
}
CommandHandler FakeShell::command_handler() {
    return command_handler_;
}
std::vector<Plugin> FakeShell::plugins() {
    return plugins_;
}
std::optional<FakeShell::AppContextThread> FakeShell::app_context_thread() {
    std::lock_guard guard(data_lock_);
    return context_thread_;
}
std::optional<int> FakeShell::exit_code() {
    std::lock_guard guard(data_lock_);
    return exit_code_;
}

bool FakeShell::request_close(const std::string& label) {
    bool open = true;
    // On the main thread this registers a fresh close request as not refused and hands a
    // CloseRequested event to the handler with data_lock_ released, since prevent_window_close
    // takes it. It then removes the window unless the handler refused; the result tells whether
    // the window stays open.
    on_main([&] {
        WindowEvent event{.label = label, .kind = WindowEvent::Kind::CloseRequested};
        {
            std::lock_guard guard(data_lock_);
            event.close_request = next_close_request_++;
            pending_closes_[event.close_request] = false;
        }
        if (window_event_handler_) {
            window_event_handler_(event);
        }
        std::lock_guard guard(data_lock_);
        const bool refused = pending_closes_.at(event.close_request);
        pending_closes_.erase(event.close_request);
        if (!refused) {
            windows_.erase(label);
            open = false;
        }
    });
    return open;
}

void FakeShell::deliver_window_event(const WindowEvent& event) {
    on_main([&] {
        if (window_event_handler_) {
            window_event_handler_(event);
        }
    });
}

ShellResult FakeShell::prevent_window_close(const WindowEvent& event) {
    if (call("prevent_window_close", event.label)) {
        return std::unexpected(failure("prevent_window_close"));
    }
    std::lock_guard guard(data_lock_);
    const auto it = pending_closes_.find(event.close_request);
    // A pending entry exists only while request_close's body runs on the main thread, so only a
    // call made from the window event handler during that time can refuse; any other call gets an
    // error.
    if (!is_main_thread() || it == pending_closes_.end()) {
        return std::unexpected("fake shell: no pending close request for " + event.label);
    }
    it->second = true;
    return {};
}

void FakeShell::add_window(const std::string& label, FakeWindow window) {
    std::lock_guard guard(data_lock_);
    windows_[label] = window;
}

void FakeShell::remove_window(const std::string& label) {
    std::lock_guard guard(data_lock_);
    windows_.erase(label);
}

FakeWindow FakeShell::window(const std::string& label) {
    std::lock_guard guard(data_lock_);
    return windows_.at(label);
}

void FakeShell::set_monitors(std::vector<Monitor> monitors, std::optional<Monitor> primary) {
    std::lock_guard guard(data_lock_);
    monitors_ = std::move(monitors);
    primary_ = primary;
}

// Takes no lock; callers hold data_lock_ and must not keep the pointer past it.
FakeWindow* FakeShell::find(const WindowHandle& window) {
    auto it = windows_.find(window.label);
    return it == windows_.end() ? nullptr : &it->second;
}

// --- start-up ---------------------------------------------------------------------------------------

void FakeShell::register_plugin(Plugin plugin) {
    // The name is looked up by the plugin's numeric value, so this table's order has to follow
    // Plugin's values.
    static constexpr const char* names[] = {"global-shortcut", "dialog", "process", "updater"};
    log(std::string("register_plugin ") + names[static_cast<int>(plugin)]);
    plugins_.push_back(plugin);
}
void FakeShell::set_setup_hook(SetupHook hook) {
    log("set_setup_hook");
    setup_hook_ = std::move(hook);
}
void FakeShell::set_window_event_handler(WindowEventHandler handler) {
    log("set_window_event_handler");
    window_event_handler_ = std::move(handler);
}
void FakeShell::set_command_handler(CommandHandler handler) {
    log("set_command_handler");
    command_handler_ = std::move(handler);
}
ShellResult FakeShell::create_app_context() {
    {
        // Records the calling thread and its stack size before the failure check, so a test sees
        // them even when creation fails; if the attributes can't be read, the size stays 0.
        pthread_attr_t attr;
        std::size_t stack_size = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &stack_size);
            pthread_attr_destroy(&attr);
        }
        std::lock_guard guard(data_lock_);
        context_thread_ = AppContextThread{std::this_thread::get_id(), stack_size};
    }
    if (call("create_app_context")) {
        return std::unexpected(failure("create_app_context"));
    }
    return {};
}
ShellResult FakeShell::build_app() {
    if (call("build_app")) {
        return std::unexpected(failure("build_app"));
    }
    return {};
}
int FakeShell::run_app() {
    log("run_app");
    // Does not block or run a loop: it returns the code from an earlier exit_app, or 0 when there
    // was none.
    return exit_code().value_or(0);
}
void FakeShell::exit_app(int code) {
    log("exit_app " + std::to_string(code));
    std::lock_guard guard(data_lock_);
    exit_code_ = code;
}
ShellResult FakeShell::set_activation_policy(ActivationPolicy policy) {
    if (call("set_activation_policy", policy == ActivationPolicy::Accessory ? "accessory" : "other")) {
        return std::unexpected(failure("set_activation_policy"));
    }
    return {};
}

ShellResult FakeShell::emit_app_event(std::string_view name, std::string_view payload_json) {
    // Keeps the address of the caller's payload bytes as well as a copy of them.
    return record_event(EmittedEvent{std::string(name), std::string(payload_json), payload_json.data(), {}});
}

ShellResult FakeShell::emit_app_event_pieces(std::string_view name, std::span<const PayloadPiece> pieces) {
    // Pieces are joined in order, each piece's json followed by its shared text if it has one,
    // e.g. "[" with shared "1,2" and then "]" gives "[1,2]"; the recorded address is that of the
    // first piece's json, or null when there are no pieces.
    EmittedEvent event{std::string(name), {}, pieces.empty() ? nullptr : pieces.front().json.data(), {}};
    for (const PayloadPiece& piece : pieces) {
        event.payload.append(piece.json);
        if (piece.shared) {
            event.payload.append(*piece.shared);
            event.shared.push_back(piece.shared);
        }
    }
    return record_event(std::move(event));
}

ShellResult FakeShell::record_event(EmittedEvent event) {
    // A failing emit is logged but neither recorded nor passed to the hook.
    if (call("emit_app_event", event.name)) {
        return std::unexpected(failure("emit_app_event"));
    }
    std::function<void(const EmittedEvent&)> hook;
    {
        std::lock_guard guard(data_lock_);
        events_.push_back(event);
        hook = emit_hook_;
    }
    // The hook runs after data_lock_ is released, so it may read events() or emit again.
    if (hook) {
        hook(event);
    }
    return {};
}

void FakeShell::set_emit_hook(std::function<void(const EmittedEvent&)> hook) {
    std::lock_guard guard(data_lock_);
    emit_hook_ = std::move(hook);
}

// --- windows ----------------------------------------------------------------------------------------

std::optional<WindowHandle> FakeShell::find_webview_window(std::string_view label) {
    log("find_webview_window " + std::string(label));
    std::lock_guard guard(data_lock_);
    if (!windows_.contains(std::string(label))) {
        return std::nullopt;
    }
    return WindowHandle{std::string(label)};
}

namespace {
std::string flag(bool value) {
    return value ? " true" : " false";
}
std::string number(double value) {
    std::string text = std::to_string(value);
    // std::to_string prints six decimals; the trailing zeros and then a bare point are dropped, so
    // 560.0 logs as "560", 12.5 as "12.5" and 0.0 as "0".
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') {
        text.pop_back();
    }
    return text;
}
} // namespace

// One window operation: logged, run on the main thread, failing when asked to or when the window is gone.
template <typename Result, typename Body>
Result FakeShell::window_op(const char* name, const WindowHandle& window, const std::string& detail,
                            Body body) {
    // Runs on the main thread. call comes before data_lock_ is taken because call takes that mutex
    // itself, so a failing operation is reported before the window's existence is checked.
    return on_main([&]() -> Result {
        if (call(name, window.label + detail)) {
            return std::unexpected(failure(name));
        }
        std::lock_guard guard(data_lock_);
        FakeWindow* w = find(window);
        if (w == nullptr) {
            // A window that is unknown or was removed, e.g. by an unrefused request_close, yields
            // an error instead of running the body.
            return std::unexpected("fake shell: no window " + window.label);
        }
        return body(*w);
    });
}

ShellResult FakeShell::show_window(const WindowHandle& window) {
    return window_op<ShellResult>("show_window", window, "", [&](FakeWindow& w) -> ShellResult {
        w.visible = true;
        return {};
    });
}
ShellResult FakeShell::hide_window(const WindowHandle& window) {
    return window_op<ShellResult>("hide_window", window, "", [&](FakeWindow& w) -> ShellResult {
        w.visible = false;
        return {};
    });
}
ShellResult FakeShell::set_window_focus(const WindowHandle& window) {
    return window_op<ShellResult>("set_window_focus", window, "", [&](FakeWindow& w) -> ShellResult {
        w.focused = true;
        return {};
    });
}
std::expected<bool, std::string> FakeShell::window_is_visible(const WindowHandle& window) {
    return window_op<std::expected<bool, std::string>>(
        "window_is_visible", window, "",
        [&](FakeWindow& w) -> std::expected<bool, std::string> { return w.visible; });
}
ShellResult FakeShell::set_window_size(const WindowHandle& window, LogicalSize size) {
    // Logged as, for example, "set_window_size main 400x300.5": the label and detail are joined
    // with no separator because the detail begins with a space.
    return window_op<ShellResult>("set_window_size", window,
                                  " " + number(size.width) + "x" + number(size.height),
                                  [&](FakeWindow& w) -> ShellResult {
                                      w.size = size;
                                      return {};
                                  });
}
ShellResult FakeShell::set_window_position(const WindowHandle& window, PhysicalPosition position) {
    const std::string detail = " " + std::to_string(position.x) + "," + std::to_string(position.y);
    return window_op<ShellResult>("set_window_position", window, detail, [&](FakeWindow& w) -> ShellResult {
        w.position = position;
        return {};
    });
}
std::expected<PhysicalSize, std::string> FakeShell::window_outer_size(const WindowHandle& window) {
    return window_op<std::expected<PhysicalSize, std::string>>(
        "window_outer_size", window, "",
        [&](FakeWindow& w) -> std::expected<PhysicalSize, std::string> { return w.outer_size; });
}
ShellResult FakeShell::set_window_focusable(const WindowHandle& window, bool focusable) {
    return window_op<ShellResult>("set_window_focusable", window, flag(focusable),
                                  [&](FakeWindow& w) -> ShellResult {
                                      w.focusable = focusable;
                                      return {};
                                  });
}
ShellResult FakeShell::set_window_ignore_cursor_events(const WindowHandle& window, bool ignore) {
    return window_op<ShellResult>("set_window_ignore_cursor_events", window, flag(ignore),
                                  [&](FakeWindow& w) -> ShellResult {
                                      w.ignore_cursor_events = ignore;
                                      return {};
                                  });
}
ShellResult FakeShell::set_window_always_on_top(const WindowHandle& window, bool on_top) {
    return window_op<ShellResult>("set_window_always_on_top", window, flag(on_top),
                                  [&](FakeWindow& w) -> ShellResult {
                                      w.always_on_top = on_top;
                                      return {};
                                  });
}
ShellResult FakeShell::set_window_visible_on_all_workspaces(const WindowHandle& window, bool visible) {
    return window_op<ShellResult>("set_window_visible_on_all_workspaces", window, flag(visible),
                                  [&](FakeWindow& w) -> ShellResult {
                                      w.visible_on_all_workspaces = visible;
                                      return {};
                                  });
}
std::expected<std::optional<Monitor>, std::string>
FakeShell::window_current_monitor(const WindowHandle& window) {
    return window_op<std::expected<std::optional<Monitor>, std::string>>(
        "window_current_monitor", window, "",
        [&](FakeWindow& w) -> std::expected<std::optional<Monitor>, std::string> {
            return w.current_monitor;
        });
}
std::expected<std::optional<Monitor>, std::string>
FakeShell::window_primary_monitor(const WindowHandle& window) {
    return window_op<std::expected<std::optional<Monitor>, std::string>>(
        "window_primary_monitor", window, "",
        [&](FakeWindow& w) -> std::expected<std::optional<Monitor>, std::string> {
            (void)w;
            // The window must still exist, but the answer is the shell-wide primary set by
            // set_monitors, not a per-window value.
            return primary_;
        });
}
std::expected<std::vector<Monitor>, std::string>
FakeShell::window_available_monitors(const WindowHandle& window) {
    // Unlike window_op this skips the window lookup, so it also answers for a label that names no
    // window.
    return on_main([&]() -> std::expected<std::vector<Monitor>, std::string> {
        if (call("window_available_monitors", window.label)) {
            return std::unexpected(failure("window_available_monitors"));
        }
        std::lock_guard guard(data_lock_);
        return monitors_;
    });
}
std::expected<NativeView, std::string> FakeShell::window_native_view(const WindowHandle& window) {
    return window_op<std::expected<NativeView, std::string>>(
        "window_native_view", window, "",
        [&](FakeWindow& w) -> std::expected<NativeView, std::string> { return w.native_view; });
}

// --- tray -------------------------------------------------------------------------------------------

std::expected<Image, std::string> FakeShell::image_from_bytes(const std::uint8_t* data, std::size_t size) {
    // Decoding runs on the calling thread, not through on_main.
    if (call("image_from_bytes")) {
        return std::unexpected(failure("image_from_bytes"));
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, data, size) == 0) {
        return std::unexpected("fake shell: not a PNG image");
    }
    // Asking for RGBA makes libpng convert any PNG to 8-bit RGBA, so PNG_IMAGE_SIZE is width ×
    // height × 4, e.g. 1024 bytes for a 16×16 icon.
    image.format = PNG_FORMAT_RGBA;
    Image out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for tightly packed rows, and a null background keeps the alpha
    // channel as it is.
    if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::unexpected("fake shell: PNG image could not be decoded");
    }
    return out;
}

std::expected<MenuItem, std::string> FakeShell::create_menu_item(std::string_view id,
                                                                 std::string_view caption) {
    return on_main([&]() -> std::expected<MenuItem, std::string> {
        if (call("create_menu_item", std::string(id) + " " + std::string(caption))) {
            return std::unexpected(failure("create_menu_item"));
        }
        return MenuItem{std::string(id), std::string(caption), true};
    });
}

std::expected<Menu, std::string> FakeShell::create_menu() {
    return on_main([&]() -> std::expected<Menu, std::string> {
        if (call("create_menu")) {
            return std::unexpected(failure("create_menu"));
        }
        return Menu{};
    });
}

ShellResult FakeShell::append_menu_items(Menu& menu, const std::vector<MenuItem>& items) {
    return on_main([&]() -> ShellResult {
        std::string ids;
        for (const auto& item : items) {
            // Item ids are joined with single spaces, e.g. "append_menu_items show quit".
            ids += (ids.empty() ? "" : " ") + item.id;
        }
        if (call("append_menu_items", ids)) {
            return std::unexpected(failure("append_menu_items"));
        }
        // The items are appended only after the failure check, so a failing call leaves the menu
        // unchanged.
        menu.items.insert(menu.items.end(), items.begin(), items.end());
        return {};
    });
}

ShellResult FakeShell::build_tray_icon(TrayIconConfig config) {
    return on_main([&]() -> ShellResult {
        if (call("build_tray_icon", config.id)) {
            return std::unexpected(failure("build_tray_icon"));
        }
        std::lock_guard guard(data_lock_);
        tray_.exists = true;
        // Image and tooltip are copied out before config is moved into tray_, since a moved-from
        // config no longer holds its contents.
        tray_.image = config.image;
        tray_.tooltip = config.tooltip;
        tray_.config = std::move(config);
        return {};
    });
}

bool FakeShell::find_tray_icon(std::string_view id) {
    log("find_tray_icon " + std::string(id));
    std::lock_guard guard(data_lock_);
    // True only once a tray icon has been built, and only for that icon's id.
    return tray_.exists && tray_.config && tray_.config->id == id;
}

ShellResult FakeShell::set_tray_icon(std::string_view id, const Image& image) {
    return on_main([&]() -> ShellResult {
        if (call("set_tray_icon", std::string(id))) {
            return std::unexpected(failure("set_tray_icon"));
        }
        std::lock_guard guard(data_lock_);
        // Only the current image changes; tray_.config keeps the image the icon was built with.
        tray_.image = image;
        return {};
    });
}

ShellResult FakeShell::set_tray_title(std::string_view id, const std::optional<std::string>& title) {
    return on_main([&]() -> ShellResult {
        if (call("set_tray_title", std::string(id) + " " + title.value_or("<none>"))) {
            return std::unexpected(failure("set_tray_title"));
        }
        std::lock_guard guard(data_lock_);
        tray_.title = title;
        return {};
    });
}

ShellResult FakeShell::set_tray_tooltip(std::string_view id, std::string_view tooltip) {
    return on_main([&]() -> ShellResult {
        if (call("set_tray_tooltip", std::string(id) + " " + std::string(tooltip))) {
            return std::unexpected(failure("set_tray_tooltip"));
        }
        std::lock_guard guard(data_lock_);
        // Only the stored tooltip changes; tray_.config keeps the tooltip the icon was built with.
        tray_.tooltip = tooltip;
        return {};
    });
}

} // namespace brindle::testing
