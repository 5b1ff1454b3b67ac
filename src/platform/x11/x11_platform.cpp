#include "platform/x11/x11_platform.hpp"

#include "platform/diagnostic_log.hpp"
#include "platform/environment.hpp"
#include "platform/threads.hpp"
#include "platform/x11/atspi_bus.hpp"
#include "platform/x11/atspi_helper_client.hpp"
#include "platform/x11/atspi_remote_tree.hpp"
#include "platform/x11/desktop_settings.hpp"
#include "platform/x11/keyboard_shared.hpp"
#include "platform/x11/linux_running_executable.hpp"
#include "platform/x11/x11_access.hpp"
#include "platform/x11/x11_event_tap.hpp"
#include "platform/x11/x11_floating_panel.hpp"
#include "platform/x11/x11_keyboard_state.hpp"
#include "platform/x11/x11_pasteboard.hpp"
#include "platform/x11/x11_screens.hpp"
#include "platform/x11/x11_synthetic_keyboard.hpp"

#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <filesystem>

namespace brindle::x11 {

struct X11Parts {
    std::optional<std::string> display_error;
    std::optional<std::string> accessibility_error;
    DisplayCapabilities capabilities;
    KeyboardShared keyboard_shared;
    std::unique_ptr<X11Pasteboard> pasteboard;
    std::unique_ptr<X11SyntheticKeyboard> synthetic_keyboard;
    std::unique_ptr<X11EventTaps> event_taps;
    std::unique_ptr<X11Trust> trust;
    std::unique_ptr<X11ListenAccess> listen_access;
    std::unique_ptr<X11Screens> screens;
    std::unique_ptr<X11FloatingPanel> panel;
    std::unique_ptr<X11KeyboardState> keyboard_state;
    std::unique_ptr<AtspiHelperClient> atspi_helper;
    std::unique_ptr<AtspiRemoteTree> tree;
    std::unique_ptr<DesktopSettings> settings;
    std::unique_ptr<DiagnosticLog> caret_probe_log;
    NoBundleInfo bundle_info;
    LinuxRunningExecutable running_executable;
};

namespace {

DisplayCapabilities probe_capabilities(XConnection& connection) {
    DisplayCapabilities capabilities;
    capabilities.display = true;
    Display* display = connection.display();
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    capabilities.xtest = XTestQueryExtension(display, &event_base, &error_base, &major, &minor) != 0;
    int opcode = 0;
    if (XQueryExtension(display, "XInputExtension", &opcode, &event_base, &error_base)) {
        int xi_major = 2;
        int xi_minor = 2;
        capabilities.xinput2 = XIQueryVersion(display, &xi_major, &xi_minor) == Success && xi_major >= 2;
    }
    return capabilities;
}

// A connection for a facility, or none without an X server.
std::unique_ptr<XConnection> connection_if(bool display) {
    if (!display) {
        return nullptr;
    }
    auto connection = XConnection::open();
    return connection ? std::move(*connection) : nullptr;
}

} // namespace

X11Platform::X11Platform(std::unique_ptr<X11Parts> parts) : parts_(std::move(parts)) {
    platform_.pasteboard = parts_->pasteboard.get();
    platform_.synthetic_keyboard = parts_->synthetic_keyboard.get();
    platform_.event_taps = parts_->event_taps.get();
    platform_.accessibility = parts_->trust.get();
    platform_.listen_access = parts_->listen_access.get();
    platform_.screens = parts_->screens.get();
    platform_.running_executable = &parts_->running_executable;
    platform_.process_runner = &system_process_runner();
    platform_.native_window = parts_->panel.get();
    platform_.keyboard_state = parts_->keyboard_state.get();
    platform_.accessibility_tree = parts_->tree.get();
    platform_.system_settings = parts_->settings.get();
    platform_.bundle_info = &parts_->bundle_info;
    platform_.environment = &process_environment();
    platform_.caret_probe_log = parts_->caret_probe_log.get();
    platform_.threads = &system_threads();
}

X11Platform::~X11Platform() {
    // The event tap's loop runs on a thread of the core; it is ended before anything it uses goes.
    parts_->event_taps.reset();
    // Elements the core still holds refer to the helper's connection, not to the client.
    parts_->tree.reset();
    parts_->atspi_helper.reset();
}

pid_t X11Platform::atspi_helper_pid() const {
    return parts_->atspi_helper->helper_pid();
}

void X11Platform::stop_event_taps() {
    parts_->event_taps->stop_all();
}

const std::optional<std::string>& X11Platform::display_error() const {
    return parts_->display_error;
}

const std::optional<std::string>& X11Platform::accessibility_error() const {
    return parts_->accessibility_error;
}

std::string atspi_helper_beside_executable() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path(".") : executable.parent_path()) / ATSPI_HELPER_NAME;
}

std::expected<std::unique_ptr<X11Platform>, std::string>
make_x11_platform(const std::string& atspi_helper_path) {
    auto parts = std::make_unique<X11Parts>();
    std::unique_ptr<ClipboardChangeCounter> counter;
    std::unique_ptr<ClipboardReader> reader;
    std::unique_ptr<ClipboardOwner> owner;
    if (auto probe = XConnection::open(); !probe) {
        parts->display_error = probe.error();
    } else {
        parts->capabilities = probe_capabilities(**probe);
        auto started_counter = ClipboardChangeCounter::start();
        auto started_reader = ClipboardReader::open();
        auto started_owner = ClipboardOwner::start();
        if (!started_counter || !started_reader || !started_owner) {
            return std::unexpected("Brindle cannot watch the X11 clipboard: " +
                                   (!started_counter  ? started_counter.error()
                                    : !started_reader ? started_reader.error()
                                                      : started_owner.error()));
        }
        counter = std::move(*started_counter);
        reader = std::move(*started_reader);
        owner = std::move(*started_owner);
    }
    const DisplayCapabilities capabilities = parts->capabilities;
    parts->pasteboard =
        std::make_unique<X11Pasteboard>(std::move(counter), std::move(reader), std::move(owner));
    parts->synthetic_keyboard =
        std::make_unique<X11SyntheticKeyboard>(connection_if(capabilities.display), parts->keyboard_shared);
    parts->event_taps = std::make_unique<X11EventTaps>(parts->keyboard_shared, capabilities.xinput2);
    parts->accessibility_error = accessibility_bus_problem();
    parts->atspi_helper = std::make_unique<AtspiHelperClient>(atspi_helper_path);
    parts->tree = std::make_unique<AtspiRemoteTree>(*parts->atspi_helper);
    AtspiHelperClient* helper = parts->atspi_helper.get();
    parts->trust = std::make_unique<X11Trust>(
        capabilities, [helper] { return helper->bus_present(); }, &helper->bus_changes());
    parts->listen_access = std::make_unique<X11ListenAccess>(capabilities);
    parts->screens = std::make_unique<X11Screens>(connection_if(capabilities.display));
    parts->panel = std::make_unique<X11FloatingPanel>(connection_if(capabilities.display), *parts->screens);
    parts->keyboard_state = std::make_unique<X11KeyboardState>(connection_if(capabilities.display));
    parts->settings = std::make_unique<DesktopSettings>(process_environment());
    parts->caret_probe_log = make_file_log(caret_probe_log_path(process_environment()));
    return std::make_unique<X11Platform>(std::move(parts));
}

} // namespace brindle::x11
