#pragma once
// The window shell as the core sees it: windows created from configuration, events to the page,
// run-on-main-thread, the status-bar icon with its menu, and the plug-ins. The GTK/WebKitGTK desktop
// implementation lives beside this interface; tests use the in-memory shell of tests/support.
//
// Threading contract: every window and tray operation runs on the main thread. Called on the main thread
// it runs at once; called from another thread it is handed to the main thread and the caller blocks until
// it has run. `run_on_main_thread` runs at once on the main thread and queues from any other.

#include "platform/native_view.hpp"
#include "shell/command_error.hpp"
#include "shell/geometry.hpp"
#include "shell/window_labels.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brindle {

using ShellResult = std::expected<void, std::string>;

// A window found by its label (MAIN_WINDOW_LABEL, OVERLAY_WINDOW_LABEL).
struct WindowHandle {
    std::string label;
};

// A decoded RGBA image.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba; // width * height * 4 bytes
};

struct MenuItem {
    std::string id;
    std::string caption;
    bool enabled = true;
};

struct Menu {
    std::vector<MenuItem> items;
};

enum class MouseButton : std::uint8_t { Left, Right, Middle };
enum class MouseButtonState : std::uint8_t { Down, Up };

// The status-bar icon's rectangle, each part physical or logical as the system delivers it.
using IconPosition = std::variant<PhysicalPosition, LogicalPosition>;
using IconSize = std::variant<PhysicalSize, LogicalSize>;

// A mouse event on the status-bar icon, in the desktop's coordinates (origin top left, y downwards).
// Click is a single press or release of a button (see button_state).
struct TrayIconEvent {
    enum class Kind : std::uint8_t { Click, DoubleClick, Enter, Move, Leave };
    Kind kind = Kind::Click;
    MouseButton button = MouseButton::Left;
    MouseButtonState button_state = MouseButtonState::Down;
    PhysicalPoint pointer;
    IconPosition icon_position = PhysicalPosition{};
    IconSize icon_size = PhysicalSize{};
};

struct TrayIconConfig {
    std::string id;
    std::optional<Image> image;
    std::string tooltip;
    bool icon_as_template = false;
    Menu menu;
    bool menu_on_left_click = false;
    bool menu_on_right_click = true;
    std::function<void(const std::string& menu_item_id)> on_menu_event;
    std::function<void(const TrayIconEvent&)> on_icon_event;
};

enum class ActivationPolicy : std::uint8_t { Regular, Accessory, Prohibited };

enum class Plugin : std::uint8_t { GlobalShortcut, Dialog, Process, Updater };

// A shortcut value of the global-shortcut plug-in. Its fields are the plug-in's own encoding (the
// desktop plug-in keeps its key and modifier grab values here); the core treats it as opaque and only
// hands back what `parse_shortcut` produced. `text` is the text it was parsed from, for messages.
struct Shortcut {
    std::uint32_t modifiers = 0;
    std::uint32_t key = 0;
    std::string text;
};

enum class ShortcutState : std::uint8_t { Pressed, Released };

struct ShortcutEvent {
    ShortcutState state = ShortcutState::Pressed;
};

// Called on the main thread for every press and every release of any registered shortcut.
using ShortcutHandler = std::function<void(const Shortcut& shortcut, const ShortcutEvent& event)>;

// The global-shortcut plug-in's managed object.
class GlobalShortcutManager {
  public:
    virtual ~GlobalShortcutManager() = default;
    // One shortcut text in; the error is a display text.
    virtual std::expected<Shortcut, std::string> parse_shortcut(std::string_view text) = 0;
    // Registers every shortcut of the list with the one handler, in addition to those registered before.
    virtual ShellResult register_global_shortcuts(const std::vector<Shortcut>& shortcuts,
                                                  ShortcutHandler handler) = 0;
    // Afterwards no shortcut of the program is registered.
    virtual ShellResult unregister_all_global_shortcuts() = 0;
};

// A window event as the shell reports it to the window-event handler (on the main thread).
struct WindowEvent {
    enum class Kind : std::uint8_t { CloseRequested, Focused, Moved, Resized, ScaleFactorChanged, Destroyed };
    std::string label;
    Kind kind = Kind::Focused;
    bool focused = false; // for Kind::Focused: whether the window gained the focus
    // For Kind::CloseRequested: identifies the pending request, which the handler may refuse with
    // `prevent_window_close` while it handles the event.
    std::uint64_t close_request = 0;
};

// Answers one page command exactly once: a JSON value on success, an error (code and text) otherwise.
using CommandReply = std::function<void(std::expected<std::string, CommandError>)>;

using SetupHook = std::function<ShellResult()>;
using WindowEventHandler = std::function<void(const WindowEvent&)>;
// Returns false when the command name is unknown; the reply is then not called.
using CommandHandler =
    std::function<bool(std::string_view name, std::string_view args_json, const CommandReply& reply)>;

class Shell {
  public:
    virtual ~Shell() = default;

    // Start-up.
    virtual void register_plugin(Plugin plugin) = 0;
    virtual void set_setup_hook(SetupHook hook) = 0;
    virtual void set_window_event_handler(WindowEventHandler handler) = 0;
    virtual void set_command_handler(CommandHandler handler) = 0;
    // Builds the configuration, the embedded page and the icons.
    virtual ShellResult create_app_context() = 0;
    virtual ShellResult build_app() = 0;
    // Runs the event loop on the calling (main) thread; returns the loop's exit code.
    virtual int run_app() = 0;
    virtual void exit_app(int code) = 0;
    virtual ShellResult set_activation_policy(ActivationPolicy policy) = 0;

    // The global-shortcut plug-in's managed object, or null when the plug-in is missing.
    virtual GlobalShortcutManager* global_shortcut_manager() = 0;

    // Main thread.
    [[nodiscard]] virtual bool is_main_thread() const = 0;
    virtual ShellResult run_on_main_thread(std::function<void()> task) = 0;

    // Events to the page of every webview. Both views are valid only during the call: the payload lies in
    // a buffer that the core reuses for its next emit, so a shell that delivers later copies it before it
    // returns.
    virtual ShellResult emit_app_event(std::string_view name, std::string_view payload_json) = 0;

    // The same event with its payload in pieces: the payload is the concatenation of every piece's
    // `json` followed by its `shared` text (when there is one). A shared text is a large immutable text
    // that the core holds as well (an image's data URL) and that needs no JSON escaping; it lies inside a
    // JSON string whose quotes belong to the surrounding pieces. A shell may keep the shared texts as long
    // as it likes and send each to a page only once, however many payloads name it; the `json` views are
    // valid only during the call, like the payload above. By default the pieces are joined and sent with
    // `emit_app_event`.
    struct PayloadPiece {
        std::string_view json;
        std::shared_ptr<const std::string> shared; // null: no shared text after this piece
    };
    virtual ShellResult emit_app_event_pieces(std::string_view name, std::span<const PayloadPiece> pieces) {
        std::string payload;
        for (const PayloadPiece& piece : pieces) {
            payload.append(piece.json);
            if (piece.shared) {
                payload.append(*piece.shared);
            }
        }
        return emit_app_event(name, payload);
    }

    // Windows.
    virtual std::optional<WindowHandle> find_webview_window(std::string_view label) = 0;
    virtual ShellResult show_window(const WindowHandle& window) = 0;
    virtual ShellResult hide_window(const WindowHandle& window) = 0;
    virtual ShellResult set_window_focus(const WindowHandle& window) = 0;
    // Refuses the close request that `event` (of kind CloseRequested) carries, so the window stays open.
    // Valid only on the main thread while the window-event handler handles that event: the shell asks
    // the handler first and closes the window afterwards unless it was refused. An error means the
    // request can no longer be answered.
    virtual ShellResult prevent_window_close(const WindowEvent& event) = 0;
    virtual std::expected<bool, std::string> window_is_visible(const WindowHandle& window) = 0;
    virtual ShellResult set_window_size(const WindowHandle& window, LogicalSize size) = 0;
    virtual ShellResult set_window_position(const WindowHandle& window, PhysicalPosition position) = 0;
    virtual std::expected<PhysicalSize, std::string> window_outer_size(const WindowHandle& window) = 0;
    virtual ShellResult set_window_focusable(const WindowHandle& window, bool focusable) = 0;
    virtual ShellResult set_window_ignore_cursor_events(const WindowHandle& window, bool ignore) = 0;
    virtual ShellResult set_window_always_on_top(const WindowHandle& window, bool on_top) = 0;
    virtual ShellResult set_window_visible_on_all_workspaces(const WindowHandle& window, bool visible) = 0;
    virtual std::expected<std::optional<Monitor>, std::string>
    window_current_monitor(const WindowHandle& window) = 0;
    virtual std::expected<std::optional<Monitor>, std::string>
    window_primary_monitor(const WindowHandle& window) = 0;
    virtual std::expected<std::vector<Monitor>, std::string>
    window_available_monitors(const WindowHandle& window) = 0;
    // The native view behind the window (platform/native_view.hpp), for the platform's window behaviour.
    virtual std::expected<NativeView, std::string> window_native_view(const WindowHandle& window) = 0;

    // Status-bar icon and menu.
    virtual std::expected<Image, std::string> image_from_bytes(const std::uint8_t* data,
                                                               std::size_t size) = 0;
    virtual std::expected<MenuItem, std::string> create_menu_item(std::string_view id,
                                                                  std::string_view caption) = 0;
    virtual std::expected<Menu, std::string> create_menu() = 0;
    virtual ShellResult append_menu_items(Menu& menu, const std::vector<MenuItem>& items) = 0;
    // An image the shell cannot turn into a status-bar image is dropped: the icon is built without one.
    virtual ShellResult build_tray_icon(TrayIconConfig config) = 0;
    [[nodiscard]] virtual bool find_tray_icon(std::string_view id) = 0;
    virtual ShellResult set_tray_icon(std::string_view id, const Image& image) = 0;
    virtual ShellResult set_tray_title(std::string_view id, const std::optional<std::string>& title) = 0;
    virtual ShellResult set_tray_tooltip(std::string_view id, std::string_view tooltip) = 0;
};

} // namespace brindle
