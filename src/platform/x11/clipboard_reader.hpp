#pragma once
// The reading side of the CLIPBOARD selection: asks the owner to convert the selection to a target and
// collects the answer (in one property, or in pieces through INCR), on a connection of its own.
//
// Reads come in passes: the reads of one look at the clipboard (TARGETS, the text, the image types, or
// every type for giving the content back whole) share one deadline, so an owner that never answers, or
// hands out its pieces too slowly, costs one pass, and the next pass asks it afresh.
//
// No owner or other client can hold a read up or make it grow without bound:
// - every wait checks its deadline on every turn and takes the events it waits for out of the queue
//   with all the others, so a flood of events is read and dropped, never piled up;
// - the reader's window listens for property changes only while it waits for a time stamp or a piece of
//   an INCR transfer, so changes other clients make to it at other times send Brindle nothing;
// - a transfer the reader gives up on (too large, too slow) is ended as the protocol lets a requestor
//   end it: every further piece is deleted unread until the owner's empty last piece (for a bounded
//   time), so the owner is free to serve others at once; the window is then replaced, so a piece that
//   comes later reaches nobody.

#include "platform/pasteboard.hpp"
#include "platform/thread_annotations.hpp"
#include "platform/x11/clipboard_atoms.hpp"
#include "platform/x11/clipboard_owner.hpp"
#include "platform/x11/x11_display.hpp"

#include <cstdint>
#include <expected>
#include <map>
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

// How long one pass may take in all, below the core's 250 ms deadline for its reading worker.
inline constexpr std::uint64_t READ_BUDGET_MS = 200;
// How long the pieces of a transfer given up on are still deleted for the owner's sake.
inline constexpr std::uint64_t DRAIN_LIMIT_MS = 2000;
inline constexpr std::uint64_t DRAIN_PIECE_GAP_MS = 500;

// The target a password manager adds to what it copies, asking clipboard histories not to keep it.
inline constexpr const char* PASSWORD_MANAGER_HINT = "x-kde-passwordManagerHint";

enum class ImageType : std::uint8_t { Png, Tiff };

class ClipboardReader {
  public:
    static std::expected<std::unique_ptr<ClipboardReader>, std::string>
    open(std::uint64_t budget_ms = READ_BUDGET_MS);
    ~ClipboardReader();

    // Opens a pass for the content `change_count` identifies; the reads until `end_pass` belong to it.
    void begin_pass(std::int64_t change_count);
    void end_pass();

    // The text on the clipboard as its owner offers it (UTF8_STRING as it comes, STRING turned from
    // Latin-1 into UTF-8), or none: no owner, no text, more than MAX_TEXT_BYTES, refused or too slow.
    // `change_count` identifies the content being read.
    std::optional<std::string> read_text(std::int64_t change_count);
    // The image bytes of the type, or none for the same reasons (limit MAX_IMAGE_BYTES).
    std::optional<std::vector<std::uint8_t>> read_image(ImageType type, std::int64_t change_count);
    // Whether the owner lists PASSWORD_MANAGER_HINT among its targets.
    bool offers_password_hint(std::int64_t change_count);
    // Every 8-bit type the owner offers, less the targets that describe the offer or act on the owner,
    // within MAX_PRESERVED_BYTES in all; none when the owner is too slow or has nothing.
    std::optional<PasteboardContents> read_all(std::int64_t change_count);

  private:
    enum class Outcome : std::uint8_t { Data, Refused, TooLarge, TimedOut };
    struct Converted {
        Outcome outcome = Outcome::Refused;
        Atom type = None;
        int format = 8;
        // 8-bit data as it came; 32-bit data as Xlib hands it out, one long per item.
        std::shared_ptr<std::vector<std::uint8_t>> bytes = std::make_shared<std::vector<std::uint8_t>>();
    };
    struct Pass {
        Window owner = None;
        std::int64_t change_count = 0;
        std::uint64_t deadline_ms = 0;
        // The server time the pass's conversions are asked for at, taken once.
        std::optional<Time> stamp;
        bool targets_read = false;
        std::optional<std::vector<Atom>> targets;
        // What this pass has fetched so far, by target, with the limit it was fetched under.
        std::map<Atom, std::pair<std::size_t, Converted>> fetched;
    };

    ClipboardReader(std::unique_ptr<XConnection> connection, std::uint64_t budget_ms);
    static Converted only(Outcome outcome);
    // The pass a read belongs to: the open one, or else `own`, set up as a pass of its own. None when
    // nobody owns the clipboard.
    Pass* pass_for(std::int64_t change_count, Pass& own) REQUIRES(lock_);
    const std::optional<std::vector<Atom>>& targets(Pass& pass) REQUIRES(lock_);
    Converted convert_once(Pass& pass, Atom target, std::size_t limit) REQUIRES(lock_);
    Converted convert(Pass& pass, Atom target, std::size_t limit) REQUIRES(lock_);
    Converted fetch_incr(const Pass& pass, Atom property, std::size_t announced, std::size_t limit)
        REQUIRES(lock_);
    void end_transfer(Atom property) REQUIRES(lock_);
    std::optional<Time> time_stamp(std::uint64_t deadline_ms) REQUIRES(lock_);
    template <typename Wanted>
    std::optional<XEvent> next_event(std::uint64_t deadline_ms, Wanted wanted) REQUIRES(lock_);
    void listen_for_properties(bool on) REQUIRES(lock_);
    void replace_window() REQUIRES(lock_);
    void discard_pending_events() REQUIRES(lock_);

    Mutex lock_;
    std::unique_ptr<XConnection> connection_;
    ClipboardAtoms atoms_;
    Atom time_stamp_property_;
    Atom password_hint_;
    Window window_ GUARDED_BY(lock_) = None;
    std::uint64_t budget_ms_;
    Atom properties_[READER_PROPERTY_COUNT];
    unsigned next_property_ GUARDED_BY(lock_) = 0;
    std::optional<Pass> open_pass_ GUARDED_BY(lock_);
};

} // namespace brindle::x11
