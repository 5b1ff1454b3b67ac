#pragma once
// The reading side of the CLIPBOARD selection: asks the owner to convert the selection to a target and
// collects the answer (in one property, or in pieces through INCR), on a connection of its own.
//
// Every read ends by itself within its time budget, whatever the owner does: an owner that never
// answers, or stops handing out pieces, costs one read. Such an owner is then remembered, so the other
// reads of the same content (the image types after the text) give up at once instead of waiting once
// more; a new owner, or a new copy by the same one, is read normally again.

#include "platform/x11/clipboard_atoms.hpp"
#include "platform/x11/x11_display.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brindle::x11 {

// Nothing bigger is ever used: the core refuses text over 262,144 bytes and images over 8 MiB, so a
// larger offer is refused before its bytes are fetched.
inline constexpr std::size_t MAX_TEXT_BYTES = 262144;
inline constexpr std::size_t MAX_IMAGE_BYTES = 8388608;

// How long one read may take in all, below the core's 250 ms deadline for its reading worker.
inline constexpr std::uint64_t READ_BUDGET_MS = 200;

enum class ImageType : std::uint8_t { Png, Tiff };

class ClipboardReader {
  public:
    static std::expected<std::unique_ptr<ClipboardReader>, std::string>
    open(std::uint64_t budget_ms = READ_BUDGET_MS);

    // The text on the clipboard as its owner offers it (UTF8_STRING as it comes, STRING turned from
    // Latin-1 into UTF-8), or none: no owner, no text, more than MAX_TEXT_BYTES, refused or too slow.
    // `change_count` identifies the content being read (for the memory of a stalled owner).
    std::optional<std::string> read_text(std::int64_t change_count);
    // The image bytes of the type, or none for the same reasons (limit MAX_IMAGE_BYTES).
    std::optional<std::vector<std::uint8_t>> read_image(ImageType type, std::int64_t change_count);

  private:
    enum class Outcome : std::uint8_t { Data, Refused, TooLarge, TimedOut };
    struct Converted {
        Outcome outcome = Outcome::Refused;
        Atom type = None;
        int format = 8;
        // 8-bit data as it came; 32-bit data as Xlib hands it out, one long per item.
        std::vector<std::uint8_t> bytes;
    };
    struct Context {
        Window owner = None;
        std::int64_t change_count = 0;
        std::uint64_t deadline_ms = 0;
    };

    ClipboardReader(std::unique_ptr<XConnection> connection, std::uint64_t budget_ms);
    static Converted only(Outcome outcome);
    std::optional<Context> begin(std::int64_t change_count);
    std::optional<std::vector<Atom>> targets(const Context& context);
    Converted convert(const Context& context, Atom target, std::size_t limit);
    Converted fetch_incr(const Context& context, Atom property, std::size_t limit);
    void note_outcome(const Context& context, Outcome outcome);
    void discard_pending_events();

    std::mutex lock_;
    std::unique_ptr<XConnection> connection_;
    ClipboardAtoms atoms_;
    Window window_;
    std::uint64_t budget_ms_;
    Atom properties_[4];
    unsigned next_property_ = 0;

    // The TARGETS of the content last asked about.
    Window targets_owner_ = None;
    std::int64_t targets_count_ = -1;
    std::optional<std::vector<Atom>> targets_;
    // The owner that last let a read run out of time, and the content it held then.
    Window stalled_owner_ = None;
    std::int64_t stalled_count_ = -1;
};

} // namespace brindle::x11
