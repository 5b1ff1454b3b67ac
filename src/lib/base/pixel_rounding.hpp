#pragma once
// The one rounding of computed window geometry to whole pixels: halves away from zero, then held to the
// range of the shell's integer coordinates instead of wrapping, so an absurd monitor or anchor gives an
// edge position, never a garbage one.

#include <cstdint>

namespace brindle {

// A signed 32-bit pixel coordinate; NaN becomes 0.
std::int32_t round_to_pixel(double value);

// A pixel length in 0 to 4,294,967,295 (the range of an unsigned 32-bit size); NaN becomes 0.
double round_to_pixel_length(double value);

} // namespace brindle
