#pragma once
// The general pasteboard, shaped after the calls the core makes (change count, string / data for a
// type, clear, set). Implementations supply the raw reads; the public string read is not virtual so that
// every implementation hands the core valid UTF-8: invalid byte sequences become U+FFFD here, before any
// text reaches the history or a snapshot.

#include "platform/utf8.hpp"

#include <cstdint>
#include <memory>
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

// One type of the content as its owner offered it: the type's name and its bytes.
struct PasteboardItem {
    std::string type;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

// The whole content as read, to be offered again as it was: every type the owner offered except those
// that only describe the offer or act on the owner, within MAX_PRESERVED_BYTES in all.
struct PasteboardContents {
    std::vector<PasteboardItem> items;
    // Whether any item is more than a form of the text or image a clip write would offer again (a
    // formatted version, an application's own format, a mark such as a password manager's).
    bool beyond_clip_forms = false;
};

inline constexpr std::size_t MAX_PRESERVED_BYTES = 16u << 20;

class Pasteboard {
  public:
    virtual ~Pasteboard() = default;

    // Counts changes of the pasteboard's owner; any change of content moves it.
    virtual std::int64_t change_count() = 0;
    // Waits until the change count differs from `seen`, at most `timeout_ms`. False when it did not
    // change in time or this pasteboard cannot wait for changes (the caller then sleeps instead).
    virtual bool wait_for_change(std::int64_t seen, std::uint64_t timeout_ms);
    // Whether every change moves the count as it happens and ends `wait_for_change`, so a watcher may
    // wait for one instead of looking every period.
    virtual bool announces_changes() const { return false; }

    // The reads between these two calls are one look at one content (text, then the image
    // types): they share one deadline, and an owner that was too slow for one of them is not asked
    // again within the pass. Without a call each read is a pass of its own.
    virtual void begin_read_pass() {}
    virtual void end_read_pass() {}
    // Whether the owner marks the content as a secret not to be kept (password managers do).
    virtual bool content_is_concealed() { return false; }
    // Every type of the content, for giving it back whole; nothing when it cannot be read in time or
    // this pasteboard cannot keep more than one type.
    virtual std::optional<PasteboardContents> read_contents() { return std::nullopt; }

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
    // Offers every item again as read; false when refused (or this pasteboard cannot).
    virtual bool set_contents(const PasteboardContents& contents);
    // Waits until another application has asked for the content written last, at most `timeout_ms`.
    // True when it has, or when this pasteboard cannot tell (a write is then taken as read at once).
    virtual bool wait_until_requested(std::uint64_t timeout_ms);

  protected:
    // The text as the system hands it over, possibly not valid UTF-8.
    virtual std::optional<std::string> raw_string_for_type(PasteboardType type) = 0;
};

} // namespace brindle
