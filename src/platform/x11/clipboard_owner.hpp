#pragma once
// The writing side of the CLIPBOARD selection. Writes take ownership of the selection and then serve
// every request for it (TARGETS, TIMESTAMP and the written types, large data through INCR) from a
// connection and a thread of their own, until another client takes ownership. The writer only hands the
// content over and waits for the owner thread's answer.
//
// The owner also tells when another application has asked for what was written last (the target of a
// paste reading it); the requests of Brindle's own reader, known by the properties it asks for, do not
// count.

#include "platform/pasteboard.hpp"
#include "platform/thread_annotations.hpp"
#include "platform/x11/clipboard_atoms.hpp"
#include "platform/x11/x11_display.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brindle::x11 {

// What a write puts on the clipboard: the bytes and how they are offered. `Items` offers each item
// under its own type, as another owner offered it.
struct ClipboardContent {
    enum class Kind : std::uint8_t { Utf8Text, Png, Tiff, Items };
    Kind kind = Kind::Utf8Text;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::vector<PasteboardItem> items;
};

// The properties Brindle's own reader asks owners to write into ("_BRINDLE_CLIPBOARD_0" and on); the
// owner does not count requests into them as another application's.
inline constexpr const char* READER_PROPERTY_PREFIX = "_BRINDLE_CLIPBOARD_";
inline constexpr int READER_PROPERTY_COUNT = 4;

class ClipboardOwner {
  public:
    static std::expected<std::unique_ptr<ClipboardOwner>, std::string> start();
    ~ClipboardOwner();

    // Takes ownership with no content: every request is refused until `set` fills it in. False when the
    // server gave the selection to somebody else or the owner thread did not answer.
    bool clear();
    // Puts `content` on the clipboard, taking ownership again when another client took it since the
    // last write. False when the server refused the ownership.
    bool set(ClipboardContent content);

    // Waits until another application has asked for the content of the last write, at most
    // `timeout_ms`; true when it has.
    bool wait_until_requested(std::uint64_t timeout_ms);

    // The largest property one request writes; bigger content goes through INCR in pieces of this size.
    std::size_t incr_threshold() const { return incr_threshold_; }

  private:
    struct Command;
    struct Transfer;
    // One target the content is offered under: the property type it is written with and its bytes.
    struct Offer {
        Atom target;
        Atom type;
        std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    };
    ClipboardOwner(std::unique_ptr<XConnection> connection, Window window);
    bool submit(std::optional<ClipboardContent> content);
    void run();
    void handle_command(Command& command);
    bool take_ownership();
    void serve(const XSelectionRequestEvent& request);
    bool answer(const XSelectionRequestEvent& request, Atom property);
    void offer(const ClipboardContent& content);
    bool from_own_reader(Atom property) const;
    void note_requested();
    void continue_transfer(const XPropertyEvent& event);
    void drop_stalled_transfers();

    std::unique_ptr<XConnection> connection_;
    ClipboardAtoms atoms_;
    Window window_;
    std::size_t incr_threshold_;
    WakePipe wake_;
    std::thread thread_;

    Mutex lock_;
    std::condition_variable_any answered_;
    std::deque<std::shared_ptr<Command>> commands_ GUARDED_BY(lock_);
    bool stopping_ GUARDED_BY(lock_) = false;
    // Writes so far, and the last of them another application asked for.
    std::uint64_t writes_ GUARDED_BY(lock_) = 0;
    std::uint64_t requested_write_ GUARDED_BY(lock_) = 0;

    // Owner thread only.
    std::optional<std::vector<Offer>> offers_; // none: nothing written since the last clear
    std::uint64_t offered_write_ = 0;
    std::vector<Atom> reader_properties_;
    bool owned_ = false;
    Time owned_since_ = 0;
    std::vector<Transfer> transfers_;
};

} // namespace brindle::x11
