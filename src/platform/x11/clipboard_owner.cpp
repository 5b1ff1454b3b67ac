/*
 * Holds the CLIPBOARD selection for writers on other threads. set and clear queue a Command under
 * lock_, wake the owner thread, and wait up to COMMAND_TIMEOUT_MS for it to be done. run takes the
 * queued commands and applies each through handle_command. It then handles at most
 * OWNER_EVENTS_PER_TURN events: SelectionRequest goes through serve and answer, SelectionClear
 * drops ownership and offers, and PropertyNotify advances INCR transfers. offers_, owned_ and
 * transfers_ are touched only on the owner thread. writes_ and requested_write_ let
 * wait_until_requested learn when another client fetched the last write.
 */
#include "platform/x11/clipboard_owner.hpp"

#include "platform/x11/clipboard_atoms.hpp"
#include "platform/x11/text_encoding.hpp"

#include <X11/Xatom.h>

#include <algorithm>
#include <pthread.h>

namespace brindle::x11 {

namespace {

// A piece-by-piece transfer that the requestor stopped fetching is given up after this long.
constexpr std::uint64_t STALLED_TRANSFER_MS = 5000;
// How long a writer waits for the owner thread's answer.
constexpr std::uint64_t COMMAND_TIMEOUT_MS = 1000;
// Events handled before the owner thread looks at its commands again.
constexpr int OWNER_EVENTS_PER_TURN = 256;

} // namespace

// Shared between the waiting writer and the owner thread. handle_command sets ok, and done is then
// set under lock_, so a writer that sees done also sees ok.
struct ClipboardOwner::Command {
    std::optional<ClipboardContent> content; // none: clear
    std::uint64_t write = 0;                 // the number of this write
    bool done = false;
    bool ok = false;
};

// One INCR transfer in progress, keyed by requestor window and property; offset counts the bytes
// already sent.
struct ClipboardOwner::Transfer {
    Window requestor;
    Atom property;
    Atom type;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::size_t offset = 0;
    std::uint64_t last_activity_ms = 0;
};

std::expected<std::unique_ptr<ClipboardOwner>, std::string> ClipboardOwner::start() {
    auto connection = XConnection::open();
    if (!connection) {
        return std::unexpected(connection.error());
    }
    // This window is what takes the selection and receives SelectionRequest and SelectionClear.
    const Window window = create_private_window(**connection);
    XSync((*connection)->display(), False);
    std::unique_ptr<ClipboardOwner> owner(new ClipboardOwner(std::move(*connection), window));
    if (!owner->wake_.valid()) {
        return std::unexpected(std::string("the clipboard owner cannot make its wake-up pipe"));
    }
    try {
        owner->thread_ = std::thread([raw = owner.get()] { raw->run(); });
    } catch (const std::system_error& error) {
        return std::unexpected("the clipboard owner thread cannot start: " + std::string(error.what()));
    }
    return owner;
}

ClipboardOwner::ClipboardOwner(std::unique_ptr<XConnection> connection, Window window)
    : connection_(std::move(connection)), atoms_(connection_->display()), window_(window) {
    // XMaxRequestSize counts 4-byte units, hence the times 4. For example, 65535 units give 262140
    // - 64 = 262076 bytes, and the floor keeps the threshold at 4096 or more.
    const long max_request = XMaxRequestSize(connection_->display());
    // The request header and the property's own fields take a few bytes of the largest request.
    incr_threshold_ = static_cast<std::size_t>(std::max(4096L, max_request * 4 - 64));
    // One atom per reader slot, so answer can tell the reader's own requests from other clients'.
    for (int i = 0; i < READER_PROPERTY_COUNT; ++i) {
        reader_properties_.push_back(connection_->atom((READER_PROPERTY_PREFIX + std::to_string(i)).c_str()));
    }
}

ClipboardOwner::~ClipboardOwner() {
    {
        MutexLock guard(lock_);
        // Set under lock_ so a submit that has not yet queued sees it and returns false instead of
        // waiting.
        stopping_ = true;
    }
    wake_.wake();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool ClipboardOwner::clear() {
    return submit(std::nullopt);
}

bool ClipboardOwner::set(ClipboardContent content) {
    return submit(std::move(content));
}

bool ClipboardOwner::submit(std::optional<ClipboardContent> content) {
    auto command = std::make_shared<Command>();
    command->content = std::move(content);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(COMMAND_TIMEOUT_MS);
    MutexLock guard(lock_);
    if (stopping_) {
        return false;
    }
    // Only writes with content are numbered. A clear leaves writes_ alone, so it does not change
    // what wait_until_requested waits for.
    if (command->content) {
        command->write = ++writes_;
    }
    commands_.push_back(command);
    wake_.wake();
    // The shared pointer keeps the command alive for the owner thread even if this writer stops
    // waiting at the deadline and returns false.
    while (!command->done) {
        if (answered_.wait_until(lock_, deadline) == std::cv_status::timeout) {
            break;
        }
    }
    return command->done && command->ok;
}

bool ClipboardOwner::wait_until_requested(std::uint64_t timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    MutexLock guard(lock_);
    // Returns at once when no write was made (both zero) or the last write was already requested.
    // For example, after writes 1 and 2, a request served for write 1 leaves requested_write_ at
    // 1, and the wait goes on.
    while (requested_write_ < writes_ && !stopping_) {
        if (answered_.wait_until(lock_, deadline) == std::cv_status::timeout) {
            break;
        }
    }
    return requested_write_ >= writes_ && !stopping_;
}

bool ClipboardOwner::from_own_reader(Atom property) const {
    return std::find(reader_properties_.begin(), reader_properties_.end(), property) !=
           reader_properties_.end();
}

void ClipboardOwner::note_requested() {
    {
        MutexLock guard(lock_);
        // max keeps the value from going backwards; offered_write_ is the write whose offers are
        // being served.
        requested_write_ = std::max(requested_write_, offered_write_);
    }
    answered_.notify_all();
}

void ClipboardOwner::run() {
    pthread_setname_np(pthread_self(), "brindle-x11-own");
    Display* display = connection_->display();
    for (;;) {
        // With transfers pending, the wait wakes every 500 ms, so drop_stalled_transfers runs even
        // when no event arrives.
        wait_for_events(*connection_, transfers_.empty() ? -1 : 500, wake_.read_fd());
        wake_.drain();
        std::deque<std::shared_ptr<Command>> commands;
        {
            MutexLock guard(lock_);
            if (stopping_) {
                break;
            }
            // The queue is swapped out under the lock and handled without it, so writers can queue
            // while X calls run.
            commands.swap(commands_);
        }
        for (const auto& command : commands) {
            handle_command(*command);
            {
                MutexLock guard(lock_);
                command->done = true;
            }
            answered_.notify_all();
        }
        // Bounded, so that a client flooding the owner's window with events cannot keep the writes
        // waiting: the commands are looked at again after every batch.
        for (int taken = 0; taken < OWNER_EVENTS_PER_TURN && XPending(display) > 0; ++taken) {
            XEvent event;
            XNextEvent(display, &event);
            switch (event.type) {
            case SelectionRequest:
                serve(event.xselectionrequest);
                break;
            case SelectionClear:
                if (event.xselectionclear.selection == atoms_.clipboard &&
                    event.xselectionclear.time >= owned_since_) {
                    owned_ = false;
                    offers_.reset();
                }
                break;
            case PropertyNotify:
                continue_transfer(event.xproperty);
                break;
            default:
                break;
            }
        }
        drop_stalled_transfers();
    }
    // Whoever reads the clipboard after Brindle has gone gets nothing rather than a hanging request.
    if (owned_) {
        XSetSelectionOwner(display, atoms_.clipboard, None, owned_since_);
        XSync(display, False);
    }
    MutexLock guard(lock_);
    // Commands still queued at shutdown are marked done with ok false, so their writers return at
    // once rather than at the deadline.
    for (const auto& command : commands_) {
        command->done = true;
    }
    answered_.notify_all();
}

void ClipboardOwner::offer(const ClipboardContent& content) {
    const ClipboardAtoms& a = atoms_;
    std::vector<Offer> offers;
    switch (content.kind) {
    case ClipboardContent::Kind::Utf8Text: {
        // XA_STRING is Latin-1 by convention, so it gets its own converted copy, while the UTF-8
        // targets share the written bytes.
        auto latin1 = std::make_shared<const std::vector<std::uint8_t>>(utf8_to_latin1(*content.bytes));
        // The owner chooses the encoding of TEXT.
        offers = {{a.utf8_string, a.utf8_string, content.bytes},
                  {a.text_plain_utf8, a.text_plain_utf8, content.bytes},
                  {XA_STRING, XA_STRING, std::move(latin1)},
                  {a.text, a.utf8_string, content.bytes}};
        break;
    }
    case ClipboardContent::Kind::Png:
        offers = {{a.png, a.png, content.bytes}};
        break;
    case ClipboardContent::Kind::Tiff:
        offers = {{a.tiff, a.tiff, content.bytes}};
        break;
    case ClipboardContent::Kind::Items:
        for (const PasteboardItem& item : content.items) {
            // Item types are interned by name; an item with no atom or no bytes is left out.
            const Atom target = connection_->atom(item.type.c_str());
            if (target != None && item.bytes) {
                offers.push_back({target, target, item.bytes});
            }
        }
        // TEXT is never kept as an item: it stands for the UTF-8 text when there is one.
        if (const auto utf8 = std::find_if(offers.begin(), offers.end(),
                                           [&](const Offer& o) { return o.target == a.utf8_string; });
            utf8 != offers.end()) {
            offers.push_back({a.text, a.utf8_string, utf8->bytes});
        }
        break;
    }
    offers_ = std::move(offers);
}

void ClipboardOwner::handle_command(Command& command) {
    if (!command.content) {
        offers_.reset();
        command.ok = take_ownership();
        return;
    }
    offer(*command.content);
    // Recorded before ownership is settled, so a request served from now on counts against this
    // write.
    offered_write_ = command.write;
    // Still the owner since the last write (no SelectionClear came): the new content is served at once,
    // and the ownership, and so the change count, moves only once per clear-and-write.
    if (owned_ && XGetSelectionOwner(connection_->display(), atoms_.clipboard) == window_) {
        command.ok = true;
        return;
    }
    command.ok = take_ownership();
    if (!command.ok) {
        offers_.reset();
    }
}

bool ClipboardOwner::take_ownership() {
    Display* display = connection_->display();
    // Ownership needs a server timestamp; a zero from server_time is taken as failure and leaves
    // the selection unowned.
    const Time now = server_time(*connection_, window_);
    if (now == 0) {
        owned_ = false;
        return false;
    }
    const Atom clipboard = atoms_.clipboard;
    XSetSelectionOwner(display, clipboard, window_, now);
    // Read back because the server can ignore the request, so only the current owner tells whether
    // it took effect.
    owned_ = XGetSelectionOwner(display, clipboard) == window_;
    if (owned_) {
        owned_since_ = now;
    }
    return owned_;
}

void ClipboardOwner::serve(const XSelectionRequestEvent& request) {
    // Obsolete requestors name no property; the target's name stands in for it.
    const Atom property = request.property == None ? request.target : request.property;
    const bool ok = answer(request, property);
    XEvent notify{};
    notify.xselection.type = SelectionNotify;
    notify.xselection.display = request.display;
    notify.xselection.requestor = request.requestor;
    notify.xselection.selection = request.selection;
    notify.xselection.target = request.target;
    // None as the reply's property tells the requestor the conversion was refused.
    notify.xselection.property = ok ? property : None;
    notify.xselection.time = request.time;
    XSendEvent(connection_->display(), request.requestor, False, NoEventMask, &notify);
    XFlush(connection_->display());
}

bool ClipboardOwner::answer(const XSelectionRequestEvent& request, Atom property) {
    Display* display = connection_->display();
    const ClipboardAtoms& a = atoms_;
    // Refused unless this window currently owns CLIPBOARD and the request names it as the owner.
    if (!owned_ || request.selection != a.clipboard || request.owner != window_) {
        return false;
    }
    // A request from before this ownership began is for content that is gone.
    if (request.time != CurrentTime && request.time < owned_since_) {
        return false;
    }
    if (request.target == a.targets) {
        // Always lists TARGETS and TIMESTAMP, followed by the offered targets; after a clear, the
        // list holds only those two.
        std::vector<Atom> targets{a.targets, a.timestamp};
        for (const Offer& o : offers_ ? *offers_ : std::vector<Offer>{}) {
            targets.push_back(o.target);
        }
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(targets.data()),
                        static_cast<int>(targets.size()));
        return true;
    }
    if (request.target == a.timestamp) {
        // Xlib takes format-32 property data as an array of long, hence the long.
        const long stamp = static_cast<long>(owned_since_);
        XChangeProperty(display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&stamp), 1);
        return true;
    }
    if (!offers_) {
        return false;
    }
    const auto found = std::find_if(offers_->begin(), offers_->end(),
                                    [&](const Offer& o) { return o.target == request.target; });
    if (found == offers_->end() || !found->bytes) {
        return false;
    }
    const Atom type = found->type;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes = found->bytes;
    // Only requests for written content count. TARGETS and TIMESTAMP have returned before this
    // point, so they never mark a write as requested.
    if (!from_own_reader(property)) {
        note_requested();
    }
    // For example, with a threshold of 262076 bytes, a 200000-byte image goes in one property,
    // while 1048576 bytes go through INCR.
    if (bytes->size() <= incr_threshold_) {
        XChangeProperty(display, request.requestor, property, type, 8, PropModeReplace, bytes->data(),
                        static_cast<int>(bytes->size()));
        return true;
    }
    // Too big for one request: announce the size, then hand out one piece each time the requestor has
    // deleted the property.
    XSelectInput(display, request.requestor, PropertyChangeMask);
    const long size = static_cast<long>(bytes->size());
    XChangeProperty(display, request.requestor, property, a.incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    // A new request into the same requestor and property replaces any unfinished transfer there.
    std::erase_if(transfers_, [&](const Transfer& t) {
        return t.requestor == request.requestor && t.property == property;
    });
    transfers_.push_back({request.requestor, property, type, std::move(bytes), 0, monotonic_ms()});
    return true;
}

void ClipboardOwner::continue_transfer(const XPropertyEvent& event) {
    // Only a deletion means the requestor has taken the last piece and wants the next.
    if (event.state != PropertyDelete) {
        return;
    }
    const auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
        return t.requestor == event.window && t.property == event.atom;
    });
    if (it == transfers_.end()) {
        return;
    }
    Display* display = connection_->display();
    const std::size_t left = it->bytes->size() - it->offset;
    // For example, 1048576 bytes with a threshold of 262076 go out as four full pieces, then one
    // of 272 bytes, then the empty one.
    const std::size_t piece = std::min(left, incr_threshold_);
    // The last piece is empty: it tells the requestor that the transfer is complete.
    XChangeProperty(display, it->requestor, it->property, it->type, 8, PropModeReplace,
                    it->bytes->data() + it->offset, static_cast<int>(piece));
    XFlush(display);
    it->offset += piece;
    it->last_activity_ms = monotonic_ms();
    if (piece == 0) {
        const Window requestor = it->requestor;
        transfers_.erase(it);
        // The event selection on the window is dropped only when no other transfer to it remains.
        if (std::none_of(transfers_.begin(), transfers_.end(),
                         [&](const Transfer& t) { return t.requestor == requestor; })) {
            XSelectInput(display, requestor, NoEventMask);
        }
    }
}

void ClipboardOwner::drop_stalled_transfers() {
    const std::uint64_t now = monotonic_ms();
    Display* display = connection_->display();
    for (auto it = transfers_.begin(); it != transfers_.end();) {
        // last_activity_ms comes from the same monotonic clock, so now is never below it and the
        // unsigned difference holds.
        if (now - it->last_activity_ms < STALLED_TRANSFER_MS) {
            ++it;
            continue;
        }
        const Window requestor = it->requestor;
        it = transfers_.erase(it);
        if (std::none_of(transfers_.begin(), transfers_.end(),
                         [&](const Transfer& t) { return t.requestor == requestor; })) {
            XSelectInput(display, requestor, NoEventMask);
        }
    }
    // Sends any XSelectInput changes made above to the server.
    XFlush(display);
}

} // namespace brindle::x11
