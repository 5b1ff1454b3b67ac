#include "lib/overlay/overlay_placement.hpp"

#include "lib/base/pixel_rounding.hpp"

#include <algorithm>
#include <cmath>

namespace brindle {

namespace {

struct LogicalBounds {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    double scale = 1;
    Monitor monitor;
};

LogicalBounds logical_bounds(const Monitor& monitor) {
    const double s = std::max(monitor.scale_factor, 1.0);
    // Sums in double: a position near the 32-bit limit plus a size must not wrap.
    const double px = monitor.position.x;
    const double py = monitor.position.y;
    return LogicalBounds{
        .left = px / s,
        .top = py / s,
        .right = (px + monitor.size.width) / s,
        .bottom = (py + monitor.size.height) / s,
        .scale = s,
        .monitor = monitor,
    };
}

std::optional<Monitor> current_or_primary(Shell& shell, const WindowHandle& window) {
    if (auto current = shell.window_current_monitor(window); current && *current) {
        return **current;
    }
    if (auto primary = shell.window_primary_monitor(window); primary && *primary) {
        return **primary;
    }
    return std::nullopt;
}

} // namespace

double overlay_height(std::size_t rows) {
    const auto n = static_cast<double>(std::clamp<std::size_t>(rows, 1, 3));
    return OVERLAY_ROW_HEIGHT * n + OVERLAY_ROW_GAP * (n - 1);
}

std::optional<PhysicalPosition> place_overlay(Shell& shell, const WindowHandle& window,
                                              const std::optional<AnchorRect>& anchor, double height) {
    AnchorRect a;
    if (anchor) {
        a = *anchor;
    } else {
        const auto monitor = current_or_primary(shell, window);
        if (!monitor) {
            return std::nullopt;
        }
        // The centre exactly as px/s + (pw/s) * 0.5: left + (right - left) * 0.5 differs in the last bit
        // for some monitors, which flips the rounding to whole points.
        const double s = std::max(monitor->scale_factor, 1.0);
        a = AnchorRect{.x = monitor->position.x / s + (monitor->size.width / s) * 0.5,
                       .y = monitor->position.y / s + (monitor->size.height / s) * 0.5,
                       .width = 1,
                       .height = FALLBACK_ANCHOR_HEIGHT};
    }
    const double cx = a.x + a.width * 0.5;
    const double cy = a.y + a.height * 0.5;

    // The first monitor that holds the anchor point, edges included; else the window's own monitor.
    std::optional<Monitor> chosen;
    const auto monitors = shell.window_available_monitors(window);
    if (monitors) {
        for (const Monitor& monitor : *monitors) {
            const LogicalBounds b = logical_bounds(monitor);
            if (b.left <= cx && cx <= b.right && b.top <= cy && cy <= b.bottom) {
                chosen = monitor;
                break;
            }
        }
    }
    if (!chosen) {
        chosen = current_or_primary(shell, window);
    }
    if (!chosen && monitors && !monitors->empty()) {
        chosen = monitors->front();
    }
    if (!chosen) {
        return std::nullopt;
    }
    const LogicalBounds b = logical_bounds(*chosen);

    // Below the anchor unless it would cross the bottom margin; a NaN comparison also puts it above.
    const double below = a.y + a.height + OVERLAY_ANCHOR_GAP;
    const double y1 = below + height <= b.bottom - OVERLAY_MARGIN ? below : a.y - height - OVERLAY_ANCHOR_GAP;

    // The upper limits never fall below the lower ones, so a tiny monitor pins the overlay to its margin.
    const double min_x = b.left + OVERLAY_MARGIN;
    const double min_y = b.top + OVERLAY_MARGIN;
    const double x2 = std::clamp(a.x, min_x, std::max(b.right - OVERLAY_WIDTH - OVERLAY_MARGIN, min_x));
    const double y2 = std::clamp(y1, min_y, std::max(b.bottom - height - OVERLAY_MARGIN, min_y));

    const double x3 = std::round(x2);
    const double y3 = std::round(y2);
    return PhysicalPosition{
        .x = round_to_pixel((x3 - b.left) * b.scale + b.monitor.position.x),
        .y = round_to_pixel((y3 - b.top) * b.scale + b.monitor.position.y),
    };
}

} // namespace brindle
