/*
 * Rounds geometry to whole pixels with std::round, halves away from zero, so 2.5 gives 3 and -2.5
 * gives -3; NaN gives 0, and results past the integer range stop at its ends.
 */
#include "lib/base/pixel_rounding.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brindle {

std::int32_t round_to_pixel(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    const double rounded = std::round(value);
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(rounded);
}

double round_to_pixel_length(double value) {
    if (std::isnan(value) || value <= 0) {
        return 0;
    }
    // Only positive values reach here: 0.4 gives 0 and 0.5 gives 1.
    return std::min(std::round(value), static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
}

} // namespace brindle
