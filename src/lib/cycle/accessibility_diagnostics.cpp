/*
 * Asks the accessibility object whether the process is trusted and whether the caret can be read,
 * and asks for the running executable's path when the platform can find it. From these it builds
 * six lines: a heading, the operation, the two facts, the executable and a result line.
 */
#include "lib/cycle/accessibility_diagnostics.hpp"

#include "platform/utf8.hpp"

namespace brindle {

std::string build_accessibility_diagnostics(const AppHandle& app, std::string_view operation) {
    Accessibility& accessibility = *app.platform().accessibility;
    const bool trusted = accessibility.is_process_trusted();
    const bool caret = accessibility.can_read_caret();
    // This fallback stands when the platform offers no way to find the executable.
    std::string executable = "unavailable: the running executable cannot be determined";
    if (app.platform().running_executable != nullptr) {
        const auto path = app.platform().running_executable->current_executable_path();
        // A found path goes through sanitize_utf8 before entering the text, and a failed lookup
        // puts the platform's reason after "unavailable: ".
        executable = path ? sanitize_utf8(*path) : "unavailable: " + path.error();
    }

    std::string text = "Raw diagnostics:\n";
    text += "operation: " + std::string(operation) + "\n";
    text += std::string("Synthetic input (XTest): ") + (trusted ? "available" : "not available") + "\n";
    text += std::string("Accessibility bus: ") + (caret ? "running" : "not running") + "\n";
    text += "Executable: " + executable + "\n";
    // The result line depends on trust alone, and the bus state is reported but does not choose
    // it.
    text += trusted ? "Result: synthetic input is available, yet the keystroke could not be made."
                    : "Result: the X display offers Brindle no synthetic input (XTest).";
    return text;
}

} // namespace brindle
