/*
 * Chooses the status-bar icon's image, title and tooltip from the two permission flags, the update
 * flag and the clip count, then sends them to the shell. The count and the normal or update image
 * appear only when both permissions are granted. A missing permission shows the attention image,
 * no title and a tooltip that names what is missing.
 */
#include "lib/window/tray_status.hpp"

#include <brindle_icons.hpp>

#include <string>

namespace brindle {

std::span<const unsigned char> normal_tray_icon() {
    return embedded::normal_tray_png;
}
std::span<const unsigned char> update_tray_icon() {
    return embedded::update_tray_png;
}
std::span<const unsigned char> attention_tray_icon() {
    return embedded::attention_tray_png;
}

void update_tray_status(const AppHandle& app, const TrayState& state) {
    Shell& shell = app.shell();
    // Without the icon there is nothing to set, so every shell call is skipped.
    if (!shell.find_tray_icon(TRAY_ICON_ID)) {
        return;
    }
    const bool accessibility = state.accessibility_trusted;
    const bool enhanced = state.enhanced_cycle_enabled;
    const std::string count = std::to_string(state.saved_clips);

    std::string tooltip = "Brindle - ";
    std::span<const unsigned char> image = attention_tray_icon();
    std::optional<std::string> title;
    if (accessibility && enhanced) {
        if (state.update_available) {
            tooltip += "Update available \u00B7 ";
            image = update_tray_icon();
        } else {
            image = normal_tray_icon();
        }
        tooltip += count + " saved clips";
        // With both permissions and no update, 12 clips give the title "12" and the tooltip
        // "Brindle - 12 saved clips". In the other branches the title stays empty.
        title = count;
    } else if (accessibility) {
        tooltip += "Input Monitoring permission needed";
    } else if (enhanced) {
        tooltip += "Accessibility permission needed";
    } else {
        tooltip += "Accessibility and Input Monitoring permissions needed";
    }

    // Image, then title, then tooltip; every failure leaves that part as it was.
    if (auto decoded = shell.image_from_bytes(image.data(), image.size())) {
        (void)shell.set_tray_icon(TRAY_ICON_ID, *decoded);
    }
    (void)shell.set_tray_title(TRAY_ICON_ID, title);
    (void)shell.set_tray_tooltip(TRAY_ICON_ID, tooltip);
}

} // namespace brindle
