#pragma once
// The two text encodings of the selection protocol besides UTF-8: STRING is ISO Latin-1.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brindle::x11 {

// Each Latin-1 byte becomes its code point in UTF-8.
std::string latin1_to_utf8(std::string_view latin1);

// Code points up to U+00FF become their byte; every other character, and every byte that is not part of
// a valid UTF-8 sequence, becomes "?", as Latin-1 cannot hold it.
std::vector<std::uint8_t> utf8_to_latin1(const std::vector<std::uint8_t>& utf8);

} // namespace brindle::x11
