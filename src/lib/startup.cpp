#include "lib/startup.hpp"

#include "lib/base/one_shot.hpp"
#include "lib/commands/commands.hpp"
#include "lib/cycle/cycle_controller.hpp"
#include "lib/cycle/keyboard_watcher.hpp"
#include "lib/cycle/permission_watchers.hpp"
#include "lib/history/clipboard_watcher.hpp"
#include "lib/history/snapshot.hpp"
#include "lib/window/main_window.hpp"
#include "lib/window/tray_handlers.hpp"
#include "lib/window/tray_status.hpp"

#include <array>
#include <system_error>
#include <thread>

namespace brindle {

namespace {

// The long-lived threads, in the order they are started: clipboard watcher, Accessibility trust
// watcher, Input Monitoring watcher, cycle controller, keyboard activity watcher.
constexpr std::array threads_in_start_order{
    LongLivedThread{"watch_clipboard", &watch_clipboard},
    LongLivedThread{"watch_accessibility_trust", &watch_accessibility_trust},
    LongLivedThread{"watch_input_monitoring", &watch_input_monitoring},
    LongLivedThread{"run_cycle_controller", &run_cycle_controller},
    LongLivedThread{"watch_keyboard_activity", &watch_keyboard_activity},
};

// Runs `make` on the main thread through the shell and waits for its result on a one-shot channel. On
// the main thread the task runs at once, inside `run_on_main_thread`.
template <typename T, typename Make>
std::expected<T, std::string> construct_on_main_thread(const AppHandle& app, std::string_view what,
                                                       Make make) {
    auto [sender, receiver] = make_one_shot<std::expected<T, std::string>>();
    Shell& shell = app.shell();
    // Only the task holds the sender, so a task the shell drops unrun closes the channel.
    ShellResult posted =
        shell.run_on_main_thread([sender = std::move(sender), &shell, make] { sender.send(make(shell)); });
    if (!posted) {
        return std::unexpected(posted.error());
    }
    Received<std::expected<T, std::string>> received = receiver.receive();
    if (received.status != ReceiveStatus::Received) {
        return std::unexpected("Brindle got no result from the main thread for " + std::string(what) + ".");
    }
    return std::move(*received.value);
}

// The shell's generated context is built on a thread of its own with a large stack, and waited for.
// Without the platform's thread support it is an ordinary thread, whose stack is the system's default.
void create_app_context_on_large_stack(const AppHandle& app) {
    Shell& shell = app.shell();
    ShellResult result;
    const auto body = [&] { result = shell.create_app_context(); };
    if (ThreadSupport* threads = app.platform().threads) {
        if (auto ran = threads->run_with_stack(APP_CONTEXT_STACK_BYTES, body); !ran) {
            fatal_internal_error("unable to create thread with 8MiB stack: " + ran.error());
        }
    } else {
        try {
            std::thread(body).join();
        } catch (const std::system_error& error) {
            fatal_internal_error("failed to spawn thread: " + error.code().message());
        }
    }
    if (!result) {
        fatal_internal_error("Brindle could not create its application context: " + result.error());
    }
}

void start_long_lived_thread(const AppHandle& app, const LongLivedThread& thread) {
    try {
        std::thread(thread.body, clone_app_handle(app)).detach();
    } catch (const std::system_error& error) {
        fatal_internal_error("failed to spawn thread: " + error.code().message());
    }
}

} // namespace

std::span<const LongLivedThread> long_lived_threads() {
    return threads_in_start_order;
}

void call_setup_hook(const SetupHook& hook) {
    ShellResult result = hook();
    if (!result) {
        fatal_internal_error("Failed to setup app: error encountered during setup hook: " + result.error());
    }
}

int run_with(Shell& shell, Platform platform, Clock& clock) {
    shell.register_plugin(Plugin::GlobalShortcut);
    shell.register_plugin(Plugin::Dialog);
    shell.register_plugin(Plugin::Process);
    shell.register_plugin(Plugin::Updater);

    // The managed state: the handle owns the one BrindleState, and every callback owns a copy of it.
    const AppHandle app(shell, platform, clock);
    shell.set_setup_hook([app] { return setup_app(app); });
    shell.set_window_event_handler([app](const WindowEvent& event) { handle_main_window_event(app, event); });
    shell.set_command_handler(
        [app](std::string_view name, std::string_view args_json, const CommandReply& reply) {
            return dispatch_command(app, name, args_json, reply);
        });

    create_app_context_on_large_stack(app);
    if (ShellResult built = shell.build_app(); !built) {
        fatal_internal_error("error while running Brindle: " + built.error());
    }
    return shell.run_app();
}

std::expected<MenuItem, std::string> create_tray_menu_item(const AppHandle& app, std::string_view id,
                                                           std::string_view caption) {
    return construct_on_main_thread<MenuItem>(
        app, "the tray menu item " + std::string(id),
        [id = std::string(id), caption = std::string(caption)](Shell& shell) {
            return shell.create_menu_item(id, caption);
        });
}

ShellResult setup_app(const AppHandle& app) {
    return setup_app(app, long_lived_threads());
}

ShellResult setup_app(const AppHandle& app, std::span<const LongLivedThread> threads) {
    Shell& shell = app.shell();

    // 1. No Dock icon and no application menu; a refusal changes nothing that matters here.
    (void)shell.set_activation_policy(ActivationPolicy::Accessory);

    // 2. and 3. The two menu items and the menu that holds them.
    auto show = create_tray_menu_item(app, TRAY_SHOW_ITEM_ID, "Show Brindle");
    if (!show) {
        return std::unexpected(show.error());
    }
    auto quit = create_tray_menu_item(app, TRAY_QUIT_ITEM_ID, "Quit Brindle");
    if (!quit) {
        return std::unexpected(quit.error());
    }
    auto menu =
        construct_on_main_thread<Menu>(app, "the tray menu", [](Shell& s) { return s.create_menu(); });
    if (!menu) {
        return std::unexpected(menu.error());
    }
    if (ShellResult appended = shell.append_menu_items(*menu, {*show, *quit}); !appended) {
        return std::unexpected(appended.error());
    }

    // 4. and 5. The icon starts in the attention state: nothing has reported ready yet.
    const auto attention = attention_tray_icon();
    auto image = shell.image_from_bytes(attention.data(), attention.size());
    if (!image) {
        return std::unexpected(image.error());
    }
    TrayIconConfig config;
    config.id = std::string(TRAY_ICON_ID);
    config.image = std::move(*image);
    config.tooltip = std::string(TRAY_INITIAL_TOOLTIP);
    config.icon_as_template = false;
    config.menu = std::move(*menu);
    config.menu_on_left_click = false;
    config.menu_on_right_click = true;
    config.on_menu_event = [app](const std::string& id) { handle_tray_menu_event(app, id); };
    config.on_icon_event = [app](const TrayIconEvent& event) { handle_tray_icon_event(app, event); };
    if (ShellResult built = shell.build_tray_icon(std::move(config)); !built) {
        return std::unexpected(built.error());
    }

    // 6. The main window is created visible; it is shown only once the user asks for it.
    if (auto main_window = shell.find_webview_window(MAIN_WINDOW_LABEL)) {
        (void)shell.hide_window(*main_window);
    }

    // 7. The first tray status. On the main thread the refresh runs at once, so holding the lock across
    // it waits for nothing; no snapshot event is sent here.
    app.lookup_app_state().with_locked([&](StateRecord& record) {
        const Snapshot snapshot = build_snapshot(app, record);
        update_tray_status(app, tray_state(snapshot));
    });

    // 8. The long-lived threads, each with its own handle, detached.
    for (const LongLivedThread& thread : threads) {
        start_long_lived_thread(app, thread);
    }
    return {};
}

} // namespace brindle
