#pragma once
// The writing side of the CLIPBOARD selection. Writes take ownership of the selection and then serve
// every request for it (TARGETS, TIMESTAMP and the written type, large data through INCR) from a
// connection and a thread of their own, until another client takes ownership. The writer only hands the
// content over and waits for the owner thread's answer.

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

// What a write puts on the clipboard: the bytes and how they are offered.
struct ClipboardContent {
    enum class Kind : std::uint8_t { Utf8Text, Png, Tiff };
    Kind kind = Kind::Utf8Text;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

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

    // The largest property one request writes; bigger content goes through INCR in pieces of this size.
    std::size_t incr_threshold() const { return incr_threshold_; }

  private:
    struct Command;
    struct Transfer;
    ClipboardOwner(std::unique_ptr<XConnection> connection, Window window);
    bool submit(std::optional<ClipboardContent> content);
    void run();
    void handle_command(Command& command);
    bool take_ownership();
    void serve(const XSelectionRequestEvent& request);
    bool answer(const XSelectionRequestEvent& request, Atom property);
    void continue_transfer(const XPropertyEvent& event);
    void drop_stalled_transfers();

    std::unique_ptr<XConnection> connection_;
    ClipboardAtoms atoms_;
    Window window_;
    std::size_t incr_threshold_;
    WakePipe wake_;
    std::thread thread_;

    std::mutex lock_;
    std::condition_variable answered_;
    std::deque<std::shared_ptr<Command>> commands_;
    bool stopping_ = false;

    // Owner thread only.
    std::optional<ClipboardContent> content_;
    bool owned_ = false;
    Time owned_since_ = 0;
    std::vector<Transfer> transfers_;
};

} // namespace brindle::x11
