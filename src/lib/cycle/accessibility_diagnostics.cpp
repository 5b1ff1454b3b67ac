#include "lib/cycle/accessibility_diagnostics.hpp"

#include "lib/text/unicode_text.hpp"
#include "platform/utf8.hpp"

#include <filesystem>

namespace brindle {

namespace {

std::string bundle_identifier(const AppHandle& app, const std::optional<std::string>& bundle) {
    constexpr const char* fallback = "unavailable: CFBundleIdentifier could not be read";
    if (!bundle || app.platform().bundle_info == nullptr) {
        return fallback;
    }
    const auto answer = app.platform().bundle_info->bundle_identifier(*bundle);
    if (!answer) {
        return fallback;
    }
    const std::string decoded = sanitize_utf8(*answer);
    const std::string_view identifier = trim_white_space(decoded);
    return identifier.empty() ? fallback : std::string(identifier);
}

std::expected<std::string, std::string> executable_path(const AppHandle& app) {
    if (app.platform().running_executable == nullptr) {
        return std::unexpected("the running executable cannot be determined");
    }
    return app.platform().running_executable->current_executable_path();
}

} // namespace

std::optional<std::string> find_app_bundle(const AppHandle& app) {
    auto executable = executable_path(app);
    if (!executable) {
        return std::nullopt;
    }
    std::filesystem::path path(*executable);
    for (;;) {
        // extension() is empty for a component made only of a full stop and "app".
        if (path.filename().extension() == ".app") {
            return path.string();
        }
        const auto parent = path.parent_path();
        if (parent == path || parent.empty()) {
            return std::nullopt;
        }
        path = parent;
    }
}

std::string build_accessibility_diagnostics(const AppHandle& app, std::string_view operation) {
    const bool trusted = app.platform().accessibility->is_process_trusted();
    auto executable = executable_path(app);
    const std::string executable_line =
        executable ? sanitize_utf8(*executable) : "unavailable: " + executable.error();
    const auto bundle = find_app_bundle(app);
    const std::string bundle_line = bundle ? *bundle : "unavailable: not running from a .app bundle";
    const std::string identifier = bundle_identifier(app, find_app_bundle(app));

    std::string text = "Raw diagnostics:\n";
    text += "operation: " + std::string(operation) + "\n";
    text += std::string("AXIsProcessTrusted: ") + (trusted ? "true" : "false") + "\n";
    text += "CFBundleIdentifier: " + identifier + "\n";
    text += "App bundle: " + bundle_line + "\n";
    text += "Executable: " + executable_line + "\n";
    text += "Result: the currently running Brindle process is not trusted for Accessibility.";
    return text;
}

} // namespace brindle
