#pragma once
// The in-memory window shell. Its main thread is a real thread with a task queue, so "runs at once on
// the main thread" and "queued from another thread" both happen as in the desktop shell: window and
// tray operations called off the main thread are handed to it and the caller blocks until they ran.
// Every operation is appended to a call log; single operations can be made to fail by name.

#include "shell/shell.hpp"
#include "support/fake_global_shortcuts.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace brindle::testing {

struct FakeWindow {
    bool visible = false;
    std::optional<LogicalSize> size{};
    std::optional<PhysicalPosition> position{};
    PhysicalSize outer_size{800, 600};
    bool focusable = true;
    bool ignore_cursor_events = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool focused = false;
    std::optional<Monitor> current_monitor{};
    NativeView native_view{NativeView::Kind::Other, 0};
};

struct EmittedEvent {
    std::string name;
    std::string payload; // the shell's own copy, made before emit_app_event returned
    // Where the payload handed to emit_app_event lay (its first piece's, when sent in pieces); only
    // compared, never read.
    const void* source = nullptr;
    // The shared texts of a payload sent in pieces, in their order; the payload above includes them.
    std::vector<std::shared_ptr<const std::string>> shared;
};

class FakeShell final : public Shell {
  public:
    FakeShell();
    ~FakeShell() override;

    // --- test controls ---------------------------------------------------------------------------
    void add_window(const std::string& label, FakeWindow window = {});
    void remove_window(const std::string& label);
    FakeWindow window(const std::string& label);
    void set_monitors(std::vector<Monitor> monitors, std::optional<Monitor> primary);
    // Makes the named operation (as it appears in the call log, e.g. "hide_window") fail from now on.
    void fail(const std::string& operation);
    // Refuses run_on_main_thread tasks from now on.
    void refuse_main_thread_tasks(bool refuse);
    // Runs `fn` on the main thread and waits for it.
    void run_on_main_sync(const std::function<void()>& fn);
    // Waits until every task queued so far has run.
    void drain_main_thread();
    std::vector<std::string> calls();
    // Appends a call made elsewhere (a platform fake) to the log, so its order against the shell's calls
    // can be checked.
    void note(std::string entry);
    // Runs after every event is recorded, on the emitting thread.
    void set_emit_hook(std::function<void(const EmittedEvent&)> hook);
    void clear_calls();
    std::vector<EmittedEvent> events();
    std::vector<EmittedEvent> events_named(std::string_view name);
    // What the tray shows now.
    struct TrayView {
        bool exists = false;
        std::optional<TrayIconConfig> config;
        std::optional<Image> image;
        std::optional<std::string> title;
        std::string tooltip;
    };
    TrayView tray();
    SetupHook setup_hook();
    WindowEventHandler window_event_handler();
    CommandHandler command_handler();
    std::vector<Plugin> plugins();
    // Delivers a close request for the window to the installed window-event handler on the main thread,
    // as the desktop shell does; the window closes (and is gone) unless the handler refused. Returns
    // whether the window is still open.
    bool request_close(const std::string& label);
    // Delivers any other window event to the installed handler on the main thread.
    void deliver_window_event(const WindowEvent& event);
    // The in-memory global-shortcut plug-in.
    FakeGlobalShortcuts& shortcuts() { return shortcuts_; }

    // --- Shell ------------------------------------------------------------------------------------
    void register_plugin(Plugin plugin) override;
    void set_setup_hook(SetupHook hook) override;
    void set_window_event_handler(WindowEventHandler handler) override;
    void set_command_handler(CommandHandler handler) override;
    ShellResult create_app_context() override;
    ShellResult build_app() override;
    int run_app() override;
    void exit_app(int code) override;
    ShellResult set_activation_policy(ActivationPolicy policy) override;

    GlobalShortcutManager* global_shortcut_manager() override { return &shortcuts_; }
    [[nodiscard]] bool is_main_thread() const override;
    ShellResult run_on_main_thread(std::function<void()> task) override;
    ShellResult emit_app_event(std::string_view name, std::string_view payload_json) override;
    ShellResult emit_app_event_pieces(std::string_view name, std::span<const PayloadPiece> pieces) override;

    std::optional<WindowHandle> find_webview_window(std::string_view label) override;
    ShellResult show_window(const WindowHandle& window) override;
    ShellResult hide_window(const WindowHandle& window) override;
    ShellResult set_window_focus(const WindowHandle& window) override;
    ShellResult prevent_window_close(const WindowEvent& event) override;
    std::expected<bool, std::string> window_is_visible(const WindowHandle& window) override;
    ShellResult set_window_size(const WindowHandle& window, LogicalSize size) override;
    ShellResult set_window_position(const WindowHandle& window, PhysicalPosition position) override;
    std::expected<PhysicalSize, std::string> window_outer_size(const WindowHandle& window) override;
    ShellResult set_window_focusable(const WindowHandle& window, bool focusable) override;
    ShellResult set_window_ignore_cursor_events(const WindowHandle& window, bool ignore) override;
    ShellResult set_window_always_on_top(const WindowHandle& window, bool on_top) override;
    ShellResult set_window_visible_on_all_workspaces(const WindowHandle& window, bool visible) override;
    std::expected<std::optional<Monitor>, std::string>
    window_current_monitor(const WindowHandle& window) override;
    std::expected<std::optional<Monitor>, std::string>
    window_primary_monitor(const WindowHandle& window) override;
    std::expected<std::vector<Monitor>, std::string>
    window_available_monitors(const WindowHandle& window) override;
    std::expected<NativeView, std::string> window_native_view(const WindowHandle& window) override;

    std::expected<Image, std::string> image_from_bytes(const std::uint8_t* data, std::size_t size) override;
    std::expected<MenuItem, std::string> create_menu_item(std::string_view id,
                                                          std::string_view caption) override;
    std::expected<Menu, std::string> create_menu() override;
    ShellResult append_menu_items(Menu& menu, const std::vector<MenuItem>& items) override;
    ShellResult build_tray_icon(TrayIconConfig config) override;
    [[nodiscard]] bool find_tray_icon(std::string_view id) override;
    ShellResult set_tray_icon(std::string_view id, const Image& image) override;
    ShellResult set_tray_title(std::string_view id, const std::optional<std::string>& title) override;
    ShellResult set_tray_tooltip(std::string_view id, std::string_view tooltip) override;

    std::optional<int> exit_code();
    // The thread that ran create_app_context and its stack size in bytes.
    struct AppContextThread {
        std::thread::id id;
        std::size_t stack_size = 0;
    };
    std::optional<AppContextThread> app_context_thread();

  private:
    ShellResult record_event(EmittedEvent event);
    friend class FakeGlobalShortcuts;

    // Runs `fn` on the main thread: inline when already there, else queued while the caller waits.
    template <typename Fn> auto on_main(Fn&& fn) -> decltype(fn());
    void main_loop();
    void log(std::string entry);
    // Logs the call and reports whether it was made to fail.
    bool call(const std::string& operation, const std::string& detail = {});
    static std::string failure(const std::string& operation) {
        return "fake shell: " + operation + " failed";
    }
    FakeWindow* find(const WindowHandle& window);
    template <typename Result, typename Body>
    Result window_op(const char* name, const WindowHandle& window, const std::string& detail, Body body);

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    bool refuse_tasks_ = false;
    std::thread main_thread_;
    std::thread::id main_id_;

    std::mutex data_lock_;
    std::vector<std::string> calls_;
    std::set<std::string> failing_;
    std::map<std::string, FakeWindow> windows_;
    std::vector<Monitor> monitors_;
    std::optional<Monitor> primary_;
    std::vector<EmittedEvent> events_;
    TrayView tray_;
    std::vector<Plugin> plugins_;
    SetupHook setup_hook_;
    std::function<void(const EmittedEvent&)> emit_hook_;
    WindowEventHandler window_event_handler_;
    CommandHandler command_handler_;
    std::optional<int> exit_code_;
    std::optional<AppContextThread> context_thread_;
    std::uint64_t next_close_request_ = 1;
    std::map<std::uint64_t, bool> pending_closes_; // request -> refused
    FakeGlobalShortcuts shortcuts_{*this};
};

} // namespace brindle::testing
