#include "shell/gtk/gtk_shell.hpp"

#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/page_bridge.hpp"
#include "shell/gtk/tray_icon.hpp"
#include "shell/gtk/web_view.hpp"
#include "shell/gtk/webkit_library.hpp"
#include "shell/gtk/window_settings.hpp"

#include "shell/gtk/plugins/dialog_plugin.hpp"
#include "shell/gtk/plugins/global_shortcuts.hpp"
#include "shell/gtk/plugins/process_plugin.hpp"
#include "shell/updater/updater_plugin.hpp"

#include "brindle_shell_scripts.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace brindle::gtk {

namespace {

class GtkShell;

struct ShellWindow {
    GtkShell* shell = nullptr;
    const WindowConfig* config = nullptr;
    GtkWidget* widget = nullptr;
    // Null until the pages are made, once the setup hook has run.
    WebKitWebView* view = nullptr;
    // Whether the view's first document was committed. Until then the events wait in `before_page`, the
    // latest of each name in the order they came, and reach the page's bridge once it is there.
    bool page_ready = false;
    std::vector<std::shared_ptr<const PageEvent>> before_page;
    // Whether the window has the screen's RGBA visual, so its web view can be transparent.
    bool rgba = false;
    // Created visible and not yet mapped: the window is mapped once its page is attached after the setup
    // hook, unless something hid it meanwhile. Mapping it and unmapping it at once would flash it on
    // screen.
    bool pending_show = false;

    [[nodiscard]] bool visible() const { return pending_show || gtk_widget_get_visible(widget) == TRUE; }

    [[nodiscard]] GtkWindow* window() const { return GTK_WINDOW(widget); }
    [[nodiscard]] const std::string& label() const { return config->label; }
};

// Ends the process when a callback of our own throws into GTK's C frames, where an exception must not go.
[[noreturn]] void fatal_exception(const char* where) {
    std::string text = "unknown error";
    try {
        throw;
    } catch (const std::exception& error) {
        text = error.what();
    } catch (...) {
    }
    std::fprintf(stderr, "Brindle %s failed: %s\n", where, text.c_str());
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

// GTK 3 reports a broken assertion about frame-clock freezes when a status icon is embedded into an
// XEmbed tray: its tray plug is mapped by the tray, not by GTK. It is harmless and says nothing a user
// could act on, so exactly this one message is dropped; every other message goes on as before.
void drop_tray_embedding_noise(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    if (message != nullptr &&
        std::string_view(message).find("gdk_window_thaw_toplevel_updates") != std::string_view::npos) {
        return;
    }
    g_log_default_handler(domain, level, message, nullptr);
}

std::string missing_plugin_text(const std::string& plugin) {
    if (plugin == "updater") {
        return "Brindle cannot update itself in this build: the self-update plug-in is not part of it.";
    }
    return "Brindle's " + plugin + " plug-in is not available.";
}

class GtkShell final : public Shell {
  public:
    explicit GtkShell(GtkShellOptions options) : options_(std::move(options)) {
        gdk_set_program_class(options_.config.identity.product_name.c_str());
        g_set_application_name(options_.config.identity.product_name.c_str());
        g_log_set_handler("Gdk", G_LOG_LEVEL_CRITICAL, drop_tray_embedding_noise, nullptr);
    }

    // --- start-up ------------------------------------------------------------------------------------

    void register_plugin(Plugin plugin) override { plugins_registered_.push_back(plugin); }
    void set_setup_hook(SetupHook hook) override { setup_hook_ = std::move(hook); }
    void set_window_event_handler(WindowEventHandler handler) override {
        window_events_ = std::move(handler);
    }
    void set_command_handler(CommandHandler handler) override { commands_ = std::move(handler); }

    // Runs on a thread of its own: checks what was compiled in, touching nothing of GTK.
    ShellResult create_app_context() override {
        const auto& files = options_.page_files;
        if (std::ranges::find(files, std::string_view("/index.html"), &PageFile::path) == files.end()) {
            return std::unexpected("the embedded page has no index.html");
        }
        for (const WindowConfig& window : options_.config.windows) {
            if (window.create_at_start && window.label.empty()) {
                return std::unexpected("a configured window has no label");
            }
        }
        return {};
    }

    ShellResult build_app() override {
        if (!main_.is_main_thread()) {
            return std::unexpected("the application must be built on the main thread");
        }
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
            return std::unexpected("Brindle's window shell needs an X11 display");
        }
        build_plugins(display);
        setup_.config = &options_.config;
        setup_.main = &main_;
        setup_.bridge_script =
            std::string(reinterpret_cast<const char*>(::brindle::embedded::bridge_js.data()),
                        ::brindle::embedded::bridge_js.size());
        setup_.on_bridge_emptied = [this](WebKitWebView* view, bool resend) {
            on_bridge_emptied(view, resend);
        };
        setup_.on_bridge_listens = [this](WebKitWebView* view, const std::vector<std::string>& names) {
            on_bridge_listens(view, names);
        };
        setup_.on_message = [this](WebKitWebView* view, std::string_view message, const BridgeReply& reply) {
            try {
                on_bridge_message(view, message, reply);
            } catch (...) {
                reply.answer(std::unexpected("Brindle failed while running a command."));
            }
        };
        g_signal_connect(gdk_screen_get_default(), "composited-changed", G_CALLBACK(on_composited_changed),
                         this);
        built_ = true;
        return {};
    }

    int run_app() override {
        if (!built_) {
            return EXIT_FAILURE;
        }
        loop_ = g_main_loop_new(nullptr, FALSE);
        g_idle_add_full(G_PRIORITY_DEFAULT, on_loop_ready, this, nullptr);
        if (!exit_requested_) {
            g_main_loop_run(loop_);
        }
        // Whatever other threads still queue is dropped now, and their waits end with an error.
        main_.close();
        return exit_code_;
    }

    void exit_app(int code) override {
        const bool posted = main_.post([this, code] {
            exit_code_ = code;
            exit_requested_ = true;
            if (loop_ != nullptr) {
                g_main_loop_quit(loop_);
            }
        });
        if (!posted) {
            // The loop is gone, so nobody else can end the process.
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(code);
        }
    }

    // There is no application-wide presence on X11 to change: whether a window shows in the taskbar is
    // each window's own setting.
    ShellResult set_activation_policy(ActivationPolicy) override { return {}; }

    GlobalShortcutManager* global_shortcut_manager() override { return shortcuts_.get(); }

    // --- main thread ---------------------------------------------------------------------------------

    [[nodiscard]] bool is_main_thread() const override { return main_.is_main_thread(); }

    ShellResult run_on_main_thread(std::function<void()> task) override {
        if (!main_.post(std::move(task))) {
            return std::unexpected(std::string(LOOP_ENDED_TEXT));
        }
        return {};
    }

    ShellResult emit_app_event(std::string_view name, std::string_view payload_json) override {
        auto event = std::make_shared<PageEvent>();
        event->name = name;
        event->texts.emplace_back(payload_json);
        return send_page_event(std::move(event));
    }

    // The shared texts are kept by reference and reach each page once (page_events.hpp); only the texts
    // between them are copied here.
    ShellResult emit_app_event_pieces(std::string_view name, std::span<const PayloadPiece> pieces) override {
        auto event = std::make_shared<PageEvent>();
        event->name = name;
        event->texts.emplace_back();
        for (const PayloadPiece& piece : pieces) {
            event->texts.back().append(piece.json);
            if (piece.shared) {
                event->shared.push_back(piece.shared);
                event->texts.emplace_back();
            }
        }
        return send_page_event(std::move(event));
    }

    // --- windows -------------------------------------------------------------------------------------

    std::optional<WindowHandle> find_webview_window(std::string_view label) override {
        MutexLock guard(labels_lock_);
        if (!labels_.contains(std::string(label))) {
            return std::nullopt;
        }
        return WindowHandle{std::string(label)};
    }

    ShellResult show_window(const WindowHandle& handle) override {
        return on_window(handle, [](ShellWindow& w) -> ShellResult {
            w.pending_show = false;
            show_shell_window(w.window());
            return {};
        });
    }

    ShellResult hide_window(const WindowHandle& handle) override {
        return on_window(handle, [](ShellWindow& w) -> ShellResult {
            w.pending_show = false;
            gtk_widget_hide(w.widget);
            return {};
        });
    }

    ShellResult set_window_focus(const WindowHandle& handle) override {
        return on_window(handle, [](ShellWindow& w) -> ShellResult {
            gtk_window_present(w.window());
            return {};
        });
    }

    ShellResult prevent_window_close(const WindowEvent& event) override {
        if (!main_.is_main_thread()) {
            return std::unexpected("a close request can only be refused on the main thread");
        }
        main_.assert_main_thread();
        const auto pending = pending_closes_.find(event.close_request);
        if (pending == pending_closes_.end() || event.kind != WindowEvent::Kind::CloseRequested) {
            return std::unexpected("the close request of " + event.label + " is no longer pending");
        }
        pending->second = true;
        return {};
    }

    std::expected<bool, std::string> window_is_visible(const WindowHandle& handle) override {
        return on_window(handle,
                         [](ShellWindow& w) -> std::expected<bool, std::string> { return w.visible(); });
    }

    ShellResult set_window_size(const WindowHandle& handle, LogicalSize size) override {
        return on_window(handle, [size](ShellWindow& w) -> ShellResult {
            return resize_shell_window(w.window(), *w.config, size);
        });
    }

    ShellResult set_window_position(const WindowHandle& handle, PhysicalPosition position) override {
        return on_window(handle, [position](ShellWindow& w) -> ShellResult {
            move_shell_window(w.window(), position);
            return {};
        });
    }

    std::expected<PhysicalSize, std::string> window_outer_size(const WindowHandle& handle) override {
        return on_window(handle, [](ShellWindow& w) -> std::expected<PhysicalSize, std::string> {
            return shell_window_outer_size(w.window());
        });
    }

    ShellResult set_window_focusable(const WindowHandle& handle, bool focusable) override {
        return on_window(handle, [focusable](ShellWindow& w) -> ShellResult {
            gtk_window_set_accept_focus(w.window(), focusable ? TRUE : FALSE);
            gtk_window_set_focus_on_map(w.window(), focusable ? TRUE : FALSE);
            return {};
        });
    }

    ShellResult set_window_ignore_cursor_events(const WindowHandle& handle, bool ignore) override {
        return on_window(handle, [ignore](ShellWindow& w) -> ShellResult {
            return set_shell_window_click_through(w.window(), ignore);
        });
    }

    ShellResult set_window_always_on_top(const WindowHandle& handle, bool on_top) override {
        return on_window(handle, [on_top](ShellWindow& w) -> ShellResult {
            gtk_window_set_keep_above(w.window(), on_top ? TRUE : FALSE);
            return {};
        });
    }

    ShellResult set_window_visible_on_all_workspaces(const WindowHandle& handle, bool visible) override {
        return on_window(handle, [visible](ShellWindow& w) -> ShellResult {
            if (visible) {
                gtk_window_stick(w.window());
            } else {
                gtk_window_unstick(w.window());
            }
            return {};
        });
    }

    std::expected<std::optional<Monitor>, std::string>
    window_current_monitor(const WindowHandle& handle) override {
        return on_window(handle, [](ShellWindow& w) -> std::expected<std::optional<Monitor>, std::string> {
            return current_monitor_of(w.window());
        });
    }

    std::expected<std::optional<Monitor>, std::string>
    window_primary_monitor(const WindowHandle& handle) override {
        return on_window(handle, [](ShellWindow&) -> std::expected<std::optional<Monitor>, std::string> {
            return primary_monitor();
        });
    }

    std::expected<std::vector<Monitor>, std::string>
    window_available_monitors(const WindowHandle& handle) override {
        return on_window(handle, [](ShellWindow&) -> std::expected<std::vector<Monitor>, std::string> {
            return available_monitors();
        });
    }

    std::expected<NativeView, std::string> window_native_view(const WindowHandle& handle) override {
        return on_window(handle, [](ShellWindow& w) -> std::expected<NativeView, std::string> {
            GdkWindow* gdk = gtk_widget_get_window(w.widget);
            if (gdk == nullptr) {
                return std::unexpected("the window " + w.label() + " has no native window yet");
            }
            return NativeView{NativeView::Kind::X11Window,
                              static_cast<std::uintptr_t>(gdk_x11_window_get_xid(gdk))};
        });
    }

    // --- status-bar icon and menu --------------------------------------------------------------------

    // The status-bar icon's few images are decoded again with every snapshot; the latest answers are kept.
    std::expected<Image, std::string> image_from_bytes(const std::uint8_t* data, std::size_t size) override {
        const std::span<const std::uint8_t> bytes(data, size);
        MutexLock guard(decoded_lock_);
        for (const auto& [encoded, image] : decoded_) {
            if (std::ranges::equal(encoded, bytes)) {
                return image;
            }
        }
        auto image = decode_image(data, size);
        if (image) {
            constexpr std::size_t keep = 4;
            if (decoded_.size() >= keep) {
                decoded_.erase(decoded_.begin());
            }
            decoded_.emplace_back(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), *image);
        }
        return image;
    }

    std::expected<MenuItem, std::string> create_menu_item(std::string_view id,
                                                          std::string_view caption) override {
        if (id.empty()) {
            return std::unexpected("a menu item needs an id");
        }
        return MenuItem{std::string(id), std::string(caption), true};
    }

    std::expected<Menu, std::string> create_menu() override { return Menu{}; }

    ShellResult append_menu_items(Menu& menu, const std::vector<MenuItem>& items) override {
        menu.items.insert(menu.items.end(), items.begin(), items.end());
        return {};
    }

    ShellResult build_tray_icon(TrayIconConfig config) override {
        return main_.call([this, config = std::move(config)]() mutable -> ShellResult {
            std::string id = config.id;
            auto icon = std::make_unique<TrayIcon>(std::move(config));
            MutexLock guard(tray_lock_);
            std::erase_if(trays_, [&](const auto& t) { return t->id() == id; });
            trays_.push_back(std::move(icon));
            return {};
        });
    }

    [[nodiscard]] bool find_tray_icon(std::string_view id) override {
        MutexLock guard(tray_lock_);
        return std::ranges::any_of(trays_, [&](const auto& t) { return t->id() == id; });
    }

    ShellResult set_tray_icon(std::string_view id, const Image& image) override {
        return on_tray(id, [&image](TrayIcon& tray) { return tray.set_image(image); });
    }

    ShellResult set_tray_title(std::string_view id, const std::optional<std::string>& title) override {
        return on_tray(id, [&title](TrayIcon& tray) -> ShellResult {
            tray.set_title(title);
            return {};
        });
    }

    ShellResult set_tray_tooltip(std::string_view id, std::string_view tooltip) override {
        return on_tray(id, [tooltip = std::string(tooltip)](TrayIcon& tray) -> ShellResult {
            tray.set_tooltip(tooltip);
            return {};
        });
    }

    bool choose_tray_item(std::string_view icon_id, std::string_view item_id) {
        return on_tray(icon_id,
                       [item_id](TrayIcon& tray) -> ShellResult {
                           tray.choose(item_id);
                           return {};
                       })
            .has_value();
    }

    // Main thread only.
    GtkWindow* gtk_window(std::string_view label) {
        main_.assert_main_thread();
        const auto it = windows_.find(std::string(label));
        return it == windows_.end() ? nullptr : it->second->window();
    }

  private:
    template <typename Fn>
    auto on_window(const WindowHandle& handle, Fn fn) -> std::invoke_result_t<Fn&, ShellWindow&> {
        using Result = std::invoke_result_t<Fn&, ShellWindow&>;
        return main_.call([this, label = handle.label, fn = std::move(fn)]() mutable -> Result {
            main_.assert_main_thread();
            const auto it = windows_.find(label);
            if (it == windows_.end()) {
                return std::unexpected("Brindle has no window " + label + ".");
            }
            return fn(*it->second);
        });
    }

    template <typename Fn> ShellResult on_tray(std::string_view id, Fn fn) {
        return main_.call([this, id = std::string(id), fn = std::move(fn)]() mutable -> ShellResult {
            TrayIcon* tray = nullptr;
            {
                MutexLock guard(tray_lock_);
                for (const auto& t : trays_) {
                    if (t->id() == id) {
                        tray = t.get();
                    }
                }
            }
            if (tray == nullptr) {
                return std::unexpected("Brindle has no status-bar icon " + id + ".");
            }
            return fn(*tray);
        });
    }

    ShellResult send_page_event(std::shared_ptr<const PageEvent> event) {
        if (!main_.post([this, event = std::move(event)] {
                main_.assert_main_thread();
                page_events_.publish(event);
                for (auto& [label, window] : windows_) {
                    if (window->page_ready) {
                        deliver_page_event(*window, event);
                    } else {
                        std::erase_if(window->before_page,
                                      [&](const auto& e) { return e->name == event->name; });
                        window->before_page.push_back(event);
                    }
                }
            })) {
            return std::unexpected(std::string(LOOP_ENDED_TEXT));
        }
        return {};
    }

    // Main thread: hands `event` (published before) to the window's page, unless the page does not
    // listen to it.
    void deliver_page_event(const ShellWindow& window, const std::shared_ptr<const PageEvent>& event) {
        main_.assert_main_thread();
        if (!shows_own_page(window.view, options_.config)) {
            return;
        }
        if (!page_events_.takes(window.view, event->name)) {
            page_events_.left_out(window.view, event->name);
            return;
        }
        if (!window.visible() && event->name == LATEST_WHEN_SHOWN_EVENT) {
            // Its texts go ahead as they come, a few each time; the event waits for on_show.
            page_events_.hold(window.view, event);
            if (const auto ahead = page_events_.deliver_ahead(window.view, event)) {
                dispatch_page_delivery(window.view, *ahead);
            }
            return;
        }
        dispatch_page_delivery(window.view, page_events_.deliver(window.view, event));
    }

    // Main thread: the view's bridge holds nothing it was sent; with `resend`, it waits for the latest
    // events again.
    void on_bridge_emptied(WebKitWebView* view, bool resend) {
        main_.assert_main_thread();
        const auto again = page_events_.forget(view);
        if (!resend) {
            page_events_.new_document(view);
            // A committed document: the first one of a page takes what came while there was none.
            for (auto& [label, window] : windows_) {
                if (window->view == view && !window->page_ready) {
                    window->page_ready = true;
                    for (const auto& event : std::exchange(window->before_page, {})) {
                        deliver_page_event(*window, event);
                    }
                }
            }
            return;
        }
        if (!shows_own_page(view, options_.config)) {
            return;
        }
        for (const auto& event : again) {
            if (page_events_.takes(view, event->name)) {
                dispatch_page_delivery(view, page_events_.deliver(view, event));
            }
        }
    }

    // Main thread: the view's page named the events it listens to; what it missed of them comes now.
    void on_bridge_listens(WebKitWebView* view, const std::vector<std::string>& names) {
        main_.assert_main_thread();
        const auto missed = page_events_.listen(view, names);
        const auto releases = page_events_.release_untaken(view);
        if (!shows_own_page(view, options_.config)) {
            return;
        }
        for (const PageDelivery& release : releases) {
            dispatch_page_delivery(view, release);
        }
        for (const auto& [label, window] : windows_) {
            if (window->view == view) {
                for (const auto& event : missed) {
                    deliver_page_event(*window, event);
                }
            }
        }
    }

    // The plug-ins in the order they were registered. Each is made here, on the main thread, once GTK
    // runs on the display.
    void build_plugins(GdkDisplay* display) {
        for (const Plugin plugin : plugins_registered_) {
            switch (plugin) {
            case Plugin::GlobalShortcut:
                shortcuts_ = make_x11_global_shortcuts(display);
                break;
            case Plugin::Dialog:
                add_plugin(make_dialog_plugin([this] { return dialog_parent(); }));
                setup_.dialog_script = std::string(dialog_page_script());
                break;
            case Plugin::Process:
                add_plugin(make_process_plugin([this](int code) { exit_app(code); }));
                break;
            case Plugin::Updater:
                add_plugin(updater::make_updater_plugin(
                    updater_config(), [this](std::string_view name, std::string_view payload) {
                        (void)emit_app_event(name, payload);
                    }));
                break;
            }
        }
    }

    // The self-update channel of the configuration, for the running build.
    updater::UpdaterConfig updater_config() const {
        updater::UpdaterConfig config;
        const UpdateChannel& channel = options_.config.update_channel;
        if (!channel.endpoints.empty()) {
            config.endpoint = channel.endpoints.front();
        }
        config.public_key = channel.public_key;
        config.current_version = options_.config.identity.version;
        return config;
    }

    void add_plugin(PluginCommands commands) {
        std::string name = commands.plugin;
        plugin_commands_[name] = std::move(commands);
    }

    // A dialog is modal for the main window while it is shown; otherwise it stands alone.
    GtkWindow* dialog_parent() {
        GtkWindow* main = gtk_window("main");
        return main != nullptr && gtk_widget_get_visible(GTK_WIDGET(main)) ? main : nullptr;
    }

    // The top-levels come first, so that the setup hook finds, hides and places them; their pages only
    // after it. Starting WebKit (its network process, the sandbox and the first web process) holds the
    // main thread for most of a second, which the status icon and the long-lived threads the hook starts
    // need not wait for.
    static gboolean on_loop_ready(gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        self->main_.assert_main_thread();
        try {
            self->create_configured_windows();
            if (self->setup_hook_) {
                ShellResult result = self->setup_hook_();
                if (!result) {
                    std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                                 result.error().c_str());
                    std::fflush(stderr);
                    std::_Exit(EXIT_FAILURE);
                }
            }
            self->pages_due_us_ = g_get_monotonic_time() + PAGES_WAIT_FOR_TRAY_MS * 1000;
            g_timeout_add(PAGES_TRAY_CHECK_MS, on_pages_due, self);
        } catch (...) {
            fatal_exception("start-up");
        }
        return G_SOURCE_REMOVE;
    }

    // The tray embeds an icon in a few round trips that need this thread; the pages wait for them, but
    // not for long, since a desktop without a tray never embeds anything.
    static constexpr guint PAGES_TRAY_CHECK_MS = 5;
    static constexpr gint64 PAGES_WAIT_FOR_TRAY_MS = 300;

    bool trays_embedded() {
        MutexLock guard(tray_lock_);
        return std::ranges::all_of(trays_, [](const auto& t) { return t->embedded(); });
    }

    static gboolean on_pages_due(gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        self->main_.assert_main_thread();
        if (!self->trays_embedded() && g_get_monotonic_time() < self->pages_due_us_) {
            return G_SOURCE_CONTINUE;
        }
        try {
            if (!self->make_next_page_part()) {
                return G_SOURCE_CONTINUE;
            }
            if (self->options_.on_windows_created) {
                self->options_.on_windows_created([self](std::string_view label) -> WebKitWebView* {
                    self->main_.assert_main_thread();
                    const auto it = self->windows_.find(std::string(label));
                    return it == self->windows_.end() ? nullptr : it->second->view;
                });
            }
            for (auto& [label, window] : self->windows_) {
                if (window->pending_show) {
                    window->pending_show = false;
                    show_shell_window(window->window());
                }
            }
        } catch (...) {
            fatal_exception("start-up");
        }
        return G_SOURCE_REMOVE;
    }

    void create_configured_windows() {
        for (const WindowConfig& config : options_.config.windows) {
            if (config.create_at_start) {
                create_window(config);
            }
        }
    }

    // WebKit with the web context, then each window's view in the order of the configuration, loading its
    // page: one part each time, true once all are made. Each part holds the main thread for a while (the
    // first view starts WebKit's processes), so a press on the status icon meanwhile is answered between
    // two parts rather than after all of them. Without WebKit there is no page to show, so Brindle cannot
    // go on.
    bool make_next_page_part() {
        main_.assert_main_thread();
        if (context_ == nullptr) {
            if (auto loaded = load_webkit(); !loaded) {
                std::fprintf(stderr, "Brindle cannot show its windows: %s\n", loaded.error().c_str());
                std::fflush(stderr);
                std::_Exit(EXIT_FAILURE);
            }
            context_ = create_web_context();
            register_page_scheme(context_, options_.page_files);
            return false;
        }
        for (const WindowConfig& config : options_.config.windows) {
            const auto it = windows_.find(config.label);
            if (it == windows_.end() || it->second->view != nullptr) {
                continue;
            }
            ShellWindow& w = *it->second;
            // Every page after the first shares its web process.
            w.view = create_web_view(context_, setup_, config, first_view_);
            apply_page_background(w.view, config, w.rgba);
            attach_web_view(w.window(), w.view, config);
            webkit().webkit_web_view_load_uri(w.view, window_start_url(options_.config, config).c_str());
            if (first_view_ == nullptr) {
                first_view_ = w.view;
            }
            return false;
        }
        return true;
    }

    void create_window(const WindowConfig& config) {
        main_.assert_main_thread();
        auto window = std::make_unique<ShellWindow>();
        ShellWindow& w = *window;
        w.shell = this;
        w.config = &config;
        w.widget = create_shell_window(config, &w.rgba);
        g_signal_connect(w.widget, "focus-in-event", G_CALLBACK(on_focus_in), &w);
        g_signal_connect(w.widget, "focus-out-event", G_CALLBACK(on_focus_out), &w);
        g_signal_connect(w.widget, "delete-event", G_CALLBACK(on_delete), &w);
        g_signal_connect(w.widget, "show", G_CALLBACK(on_show), &w);
        g_signal_connect(w.widget, "destroy", G_CALLBACK(on_destroy), &w);
        gtk_widget_realize(w.widget);
        {
            MutexLock guard(labels_lock_);
            labels_.insert(config.label);
        }
        windows_[config.label] = std::move(window);
        w.pending_show = config.visible;
    }

    void deliver(const WindowEvent& event) {
        if (!window_events_) {
            return;
        }
        try {
            window_events_(event);
        } catch (...) {
            fatal_exception("window event handler");
        }
    }

    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
        auto* w = static_cast<ShellWindow*>(data);
        w->shell->deliver(
            WindowEvent{.label = w->label(), .kind = WindowEvent::Kind::Focused, .focused = true});
        return FALSE;
    }

    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
        auto* w = static_cast<ShellWindow*>(data);
        w->shell->deliver(
            WindowEvent{.label = w->label(), .kind = WindowEvent::Kind::Focused, .focused = false});
        return FALSE;
    }

    // A page that was hidden takes what it was kept from meanwhile.
    static void on_show(GtkWidget*, gpointer data) {
        auto* w = static_cast<ShellWindow*>(data);
        GtkShell& shell = *w->shell;
        shell.main_.assert_main_thread();
        if (w->view == nullptr) {
            return; // its page is not made yet, so nothing was held for it
        }
        for (const auto& event : shell.page_events_.take_held(w->view)) {
            shell.deliver_page_event(*w, event);
        }
    }

    // The handler is asked first; the window closes afterwards unless it refused.
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* w = static_cast<ShellWindow*>(data);
        GtkShell& shell = *w->shell;
        shell.main_.assert_main_thread();
        const std::uint64_t request = shell.next_close_request_++;
        shell.pending_closes_[request] = false;
        shell.deliver(WindowEvent{
            .label = w->label(), .kind = WindowEvent::Kind::CloseRequested, .close_request = request});
        const bool refused = shell.pending_closes_[request];
        shell.pending_closes_.erase(request);
        return refused || !w->config->closable ? TRUE : FALSE;
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        auto* w = static_cast<ShellWindow*>(data);
        GtkShell& shell = *w->shell;
        shell.main_.assert_main_thread();
        const std::string label = w->label();
        {
            MutexLock guard(shell.labels_lock_);
            shell.labels_.erase(label);
        }
        auto owned = std::move(shell.windows_[label]);
        shell.windows_.erase(label);
        if (shell.first_view_ == owned->view) {
            shell.first_view_ = nullptr;
        }
        shell.page_events_.drop(owned->view);
        g_signal_handlers_disconnect_by_data(owned->widget, owned.get());
        shell.deliver(WindowEvent{.label = label, .kind = WindowEvent::Kind::Destroyed});
        // `owned` (and `w` with it) goes last, after the handler has seen the event.
    }

    static void on_composited_changed(GdkScreen*, gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        self->main_.assert_main_thread();
        for (auto& [label, window] : self->windows_) {
            if (window->view != nullptr) {
                apply_page_background(window->view, *window->config, window->rgba);
            }
        }
    }

    void on_bridge_message(WebKitWebView* view, std::string_view message, const BridgeReply& reply) {
        main_.assert_main_thread();
        const ShellWindow* window = nullptr;
        for (const auto& [label, w] : windows_) {
            if (w->view == view) {
                window = w.get();
            }
        }
        const char* uri = webkit().webkit_web_view_get_uri(view);
        if (window == nullptr || uri == nullptr || !is_own_page_uri(options_.config, uri)) {
            reply.answer(std::unexpected(CommandError{
                ErrorCode::Refused, "Brindle refused a command from a page that is not its own."}));
            return;
        }
        auto call = parse_bridge_message(message);
        if (!call) {
            reply.answer(std::unexpected(call.error()));
            return;
        }
        reply.set_command("command " + call->cmd);
        auto routed = route_bridge_call(options_.config.capability, window->label(), std::move(*call));
        if (!routed) {
            reply.answer(std::unexpected(routed.error()));
            return;
        }
        const CommandReply answer = [reply](std::expected<std::string, CommandError> result) {
            reply.answer(std::move(result));
        };
        if (routed->kind == RoutedCall::Kind::Core) {
            if (!commands_ || !commands_(routed->command, routed->args_json, answer)) {
                answer(std::unexpected(
                    CommandError{ErrorCode::UnknownCommand,
                                 "Brindle does not know the command " + routed->command + "."}));
            }
            return;
        }
        const auto plugin = plugin_commands_.find(routed->plugin);
        if (plugin == plugin_commands_.end() || !plugin->second.handle) {
            answer(
                std::unexpected(CommandError{ErrorCode::Unavailable, missing_plugin_text(routed->plugin)}));
            return;
        }
        plugin->second.handle(routed->command, routed->args_json, answer);
    }

    GtkShellOptions options_;
    MainThread main_;
    std::vector<Plugin> plugins_registered_;
    SetupHook setup_hook_;
    WindowEventHandler window_events_;
    CommandHandler commands_;
    bool built_ = false;
    GMainLoop* loop_ = nullptr;
    bool exit_requested_ = false;
    int exit_code_ = 0;

    WebKitWebContext* context_ = nullptr;
    WebKitWebView* first_view_ = nullptr;
    WebViewSetup setup_;
    gint64 pages_due_us_ = 0; // the latest the pages are made, on the monotonic clock
    // Main thread only; the labels mirror their keys for lookups from any thread.
    std::map<std::string, std::unique_ptr<ShellWindow>> windows_ GUARDED_BY(main_);
    // Main thread only: what each page's bridge holds of the events' shared texts.
    PageEventCache page_events_ GUARDED_BY(main_);
    Mutex decoded_lock_;
    std::vector<std::pair<std::vector<std::uint8_t>, Image>>
        decoded_ GUARDED_BY(decoded_lock_); // bytes -> image
    Mutex labels_lock_;
    std::set<std::string> labels_ GUARDED_BY(labels_lock_);
    std::uint64_t next_close_request_ GUARDED_BY(main_) = 1;
    std::map<std::uint64_t, bool> pending_closes_ GUARDED_BY(main_); // request -> refused

    std::unique_ptr<GlobalShortcutManager> shortcuts_;
    std::map<std::string, PluginCommands> plugin_commands_;

    Mutex tray_lock_; // held only for the registry's search, never across a tray operation
    std::vector<std::unique_ptr<TrayIcon>> trays_ GUARDED_BY(tray_lock_);
};

} // namespace

std::unique_ptr<Shell> make_gtk_shell(GtkShellOptions options) {
    return std::make_unique<GtkShell>(std::move(options));
}

GtkWindow* gtk_window_of(Shell& shell, std::string_view label) {
    auto* gtk = dynamic_cast<GtkShell*>(&shell);
    return gtk != nullptr ? gtk->gtk_window(label) : nullptr;
}

bool choose_tray_menu_item(Shell& shell, std::string_view icon_id, std::string_view item_id) {
    auto* gtk = dynamic_cast<GtkShell*>(&shell);
    return gtk != nullptr && gtk->choose_tray_item(icon_id, item_id);
}

} // namespace brindle::gtk
