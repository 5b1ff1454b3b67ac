#pragma once
// The general pasteboard, shaped after the calls the core makes (change count, string / data for a
// type, clear, set). Implementations supply the raw reads; the public string read is not virtual so that
// every implementation hands the core valid UTF-8: invalid byte sequences become U+FFFD here, before any
// text reaches the history or a snapshot.

#include "platform/utf8.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindle {

enum class PasteboardType : std::uint8_t { String, Png, Tiff };

// A text as read: valid UTF-8, and the number of bytes the owner offered before invalid sequences were
// replaced (each invalid sequence of one to three bytes becomes the three bytes of U+FFFD). Size limits
// apply to what the owner offers.
struct PasteboardText {
    std::string utf8;
    std::size_t offered_bytes = 0;
};

class Pasteboard {
  public:
    virtual ~Pasteboard() = default;

    // Counts changes of the pasteboard's owner; any change of content moves it.
    virtual std::int64_t change_count() = 0;

    // The text on the pasteboard as valid UTF-8 with the size the owner offered, or nothing when it holds
    // none.
    std::optional<PasteboardText> text_for_type(PasteboardType type);
    // The same text alone.
    std::optional<std::string> string_for_type(PasteboardType type);
    // The bytes offered under `type` (PNG or TIFF), or nothing.
    virtual std::optional<std::vector<std::uint8_t>> data_for_type(PasteboardType type) = 0;

    virtual void clear_contents() = 0;
    // Each returns false when the pasteboard refused the write.
    virtual bool set_string(std::string_view utf8, PasteboardType type) = 0;
    virtual bool set_data(const std::uint8_t* data, std::size_t size, PasteboardType type) = 0;

  protected:
    // The text as the system hands it over, possibly not valid UTF-8.
    virtual std::optional<std::string> raw_string_for_type(PasteboardType type) = 0;
};

} // namespace brindle
