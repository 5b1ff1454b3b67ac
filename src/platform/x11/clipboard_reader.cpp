#include "platform/x11/clipboard_reader.hpp"

#include "platform/x11/text_encoding.hpp"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>

namespace brindle::x11 {

namespace {

// Events taken from the queue before a wait looks at its deadline again.
constexpr int EVENTS_PER_TURN = 64;

// Appends what Xlib returned for a property, in its in-memory layout (format 32 items are longs).
void append_items(std::vector<std::uint8_t>& out, const unsigned char* data, int format,
                  unsigned long items) {
    const std::size_t item_size = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    out.insert(out.end(), data, data + items * item_size);
}

// The size of a property on the wire.
std::size_t wire_bytes(int format, unsigned long items) {
    return static_cast<std::size_t>(items) * static_cast<std::size_t>(format / 8);
}

int remaining_ms(std::uint64_t deadline_ms, std::uint64_t now) {
    return static_cast<int>(std::min<std::uint64_t>(deadline_ms - now, 60000));
}

} // namespace

ClipboardReader::Converted ClipboardReader::only(Outcome outcome) {
    Converted converted;
    converted.outcome = outcome;
    return converted;
}

std::expected<std::unique_ptr<ClipboardReader>, std::string> ClipboardReader::open(std::uint64_t budget_ms) {
    auto connection = XConnection::open();
    if (!connection) {
        return std::unexpected(connection.error());
    }
    return std::unique_ptr<ClipboardReader>(new ClipboardReader(std::move(*connection), budget_ms));
}

ClipboardReader::ClipboardReader(std::unique_ptr<XConnection> connection, std::uint64_t budget_ms)
    : connection_(std::move(connection)), atoms_(connection_->display()),
      time_stamp_property_(connection_->atom("_BRINDLE_TIME_STAMP")),
      password_hint_(connection_->atom(PASSWORD_MANAGER_HINT)), budget_ms_(budget_ms) {
    // Each conversion uses the next of a few properties, so a piece that a stalled owner hands out late
    // never lands in the property of the conversion after it.
    for (int i = 0; i < READER_PROPERTY_COUNT; ++i) {
        properties_[i] = connection_->atom((READER_PROPERTY_PREFIX + std::to_string(i)).c_str());
    }
    replace_window();
}

ClipboardReader::~ClipboardReader() {
    if (window_ != None) {
        XDestroyWindow(connection_->display(), window_);
        XSync(connection_->display(), False);
    }
}

void ClipboardReader::replace_window() {
    Display* display = connection_->display();
    if (window_ != None) {
        XDestroyWindow(display, window_);
    }
    // No events selected: the window hears property changes only while a wait asks for them.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    window_ = XCreateWindow(display, connection_->root(), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                            CopyFromParent, CWOverrideRedirect, &attributes);
    XSync(display, False);
    discard_pending_events();
}

void ClipboardReader::listen_for_properties(bool on) {
    XSelectInput(connection_->display(), window_, on ? PropertyChangeMask : NoEventMask);
}

void ClipboardReader::discard_pending_events() {
    // Bounded: a client that keeps sending events must not keep the reader here.
    Display* display = connection_->display();
    for (int i = 0; i < EVENTS_PER_TURN * 16 && XPending(display) > 0; ++i) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

template <typename Wanted>
std::optional<XEvent> ClipboardReader::next_event(std::uint64_t deadline_ms, Wanted wanted) {
    Display* display = connection_->display();
    for (;;) {
        const std::uint64_t now = monotonic_ms();
        if (now >= deadline_ms) {
            return std::nullopt;
        }
        // Every event this connection receives concerns the reader's own window; those not wanted are
        // dropped, so whatever another client sends is read and forgotten.
        int taken = 0;
        while (taken < EVENTS_PER_TURN && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            ++taken;
            if (event.xany.window == window_ && wanted(event)) {
                return event;
            }
        }
        if (taken == 0) {
            wait_for_more_input(*connection_, remaining_ms(deadline_ms, now));
        }
    }
}

std::optional<Time> ClipboardReader::time_stamp(std::uint64_t deadline_ms) {
    Display* display = connection_->display();
    listen_for_properties(true);
    XChangeProperty(display, window_, time_stamp_property_, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XFlush(display);
    const auto event = next_event(deadline_ms, [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.atom == time_stamp_property_;
    });
    listen_for_properties(false);
    if (!event) {
        return std::nullopt;
    }
    return event->xproperty.time;
}

void ClipboardReader::begin_pass(std::int64_t change_count) {
    MutexLock guard(lock_);
    open_pass_ = Pass{};
    open_pass_->owner = XGetSelectionOwner(connection_->display(), atoms_.clipboard);
    open_pass_->change_count = change_count;
    open_pass_->deadline_ms = monotonic_ms() + budget_ms_;
}

void ClipboardReader::end_pass() {
    MutexLock guard(lock_);
    open_pass_.reset();
}

ClipboardReader::Pass* ClipboardReader::pass_for(std::int64_t change_count, Pass& own) {
    const Window owner = XGetSelectionOwner(connection_->display(), atoms_.clipboard);
    if (owner == None) {
        return nullptr;
    }
    if (open_pass_ && open_pass_->owner == owner && open_pass_->change_count == change_count) {
        return &*open_pass_;
    }
    own.owner = owner;
    own.change_count = change_count;
    own.deadline_ms = monotonic_ms() + budget_ms_;
    return &own;
}

const std::optional<std::vector<Atom>>& ClipboardReader::targets(Pass& pass) {
    if (pass.targets_read) {
        return pass.targets;
    }
    pass.targets_read = true;
    const Converted converted = convert_once(pass, atoms_.targets, 64 * 1024);
    if (converted.outcome == Outcome::Data && converted.format == 32) {
        const std::size_t count = converted.bytes->size() / sizeof(long);
        pass.targets.emplace();
        for (std::size_t i = 0; i < count; ++i) {
            long value;
            std::memcpy(&value, converted.bytes->data() + i * sizeof(long), sizeof value);
            pass.targets->push_back(static_cast<Atom>(value));
        }
    }
    return pass.targets;
}

ClipboardReader::Converted ClipboardReader::convert_once(Pass& pass, Atom target, std::size_t limit) {
    auto it = pass.fetched.find(target);
    if (it != pass.fetched.end()) {
        const auto& [fetched_limit, converted] = it->second;
        if (converted.outcome == Outcome::Data) {
            return converted.bytes->size() <= limit ? converted : only(Outcome::TooLarge);
        }
        // A refusal as too large under a smaller limit says nothing about a larger one.
        if (converted.outcome != Outcome::TooLarge || fetched_limit >= limit) {
            return converted;
        }
    }
    Converted converted = convert(pass, target, limit);
    pass.fetched[target] = {limit, converted};
    return converted;
}

ClipboardReader::Converted ClipboardReader::convert(Pass& pass, Atom target, std::size_t limit) {
    Display* display = connection_->display();
    discard_pending_events();
    const Atom property = properties_[next_property_++ % READER_PROPERTY_COUNT];
    XDeleteProperty(display, window_, property);

    if (!pass.stamp) {
        pass.stamp = time_stamp(pass.deadline_ms);
    }
    const auto stamp = pass.stamp;
    if (!stamp) {
        return only(Outcome::TimedOut);
    }
    XConvertSelection(display, atoms_.clipboard, target, property, window_, *stamp);
    XFlush(display);

    // An answer to an earlier conversion that gave up carries another time or target.
    const auto notify = next_event(pass.deadline_ms, [&](const XEvent& e) {
        return e.type == SelectionNotify && e.xselection.selection == atoms_.clipboard &&
               e.xselection.target == target &&
               (e.xselection.time == *stamp || e.xselection.time == CurrentTime);
    });
    if (!notify) {
        return only(Outcome::TimedOut);
    }
    if (notify->xselection.property == None) {
        return only(Outcome::Refused);
    }

    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long bytes_after = 0;
    unsigned char* data = nullptr;
    const long max_units = static_cast<long>(limit / 4 + 1);
    if (XGetWindowProperty(display, window_, property, 0, max_units, False, AnyPropertyType, &type, &format,
                           &items, &bytes_after, &data) != Success) {
        return only(Outcome::Refused);
    }
    if (type == atoms_.incr) {
        // The announcement holds a lower bound of the size.
        long announced = 0;
        if (format == 32 && items >= 1) {
            std::memcpy(&announced, data, sizeof announced);
        }
        XFree(data);
        return fetch_incr(pass, property, static_cast<std::size_t>(std::max(0L, announced)), limit);
    }
    if (type == None) {
        XFree(data);
        return only(Outcome::Refused);
    }
    XDeleteProperty(display, window_, property);
    XFlush(display);
    if (wire_bytes(format, items) + bytes_after > limit) {
        XFree(data);
        return only(Outcome::TooLarge);
    }
    Converted converted;
    converted.outcome = Outcome::Data;
    converted.type = type;
    converted.format = format;
    append_items(*converted.bytes, data, format, items);
    XFree(data);
    return converted;
}

ClipboardReader::Converted ClipboardReader::fetch_incr(const Pass& pass, Atom property, std::size_t announced,
                                                       std::size_t limit) {
    Display* display = connection_->display();
    if (announced > limit) {
        end_transfer(property);
        return only(Outcome::TooLarge);
    }
    // Deleting the announcement asks the owner for the first piece; each deletion after a piece asks for
    // the next, and an empty piece ends the transfer. Property changes are heard from here on only.
    listen_for_properties(true);
    XDeleteProperty(display, window_, property);
    XFlush(display);
    Converted converted;
    std::size_t total = 0;
    for (;;) {
        const auto event = next_event(pass.deadline_ms, [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.atom == property &&
                   e.xproperty.state == PropertyNewValue;
        });
        if (!event) {
            end_transfer(property);
            return only(Outcome::TimedOut);
        }
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long bytes_after = 0;
        unsigned char* data = nullptr;
        const long max_units = static_cast<long>((limit - std::min(limit, total)) / 4 + 2);
        if (XGetWindowProperty(display, window_, property, 0, max_units, True, AnyPropertyType, &type,
                               &format, &items, &bytes_after, &data) != Success) {
            end_transfer(property);
            return only(Outcome::Refused);
        }
        const std::size_t piece = wire_bytes(format, items);
        if (bytes_after > 0 || total + piece > limit) {
            XFree(data);
            end_transfer(property);
            return only(Outcome::TooLarge);
        }
        if (piece == 0) {
            XFree(data);
            listen_for_properties(false);
            XFlush(display);
            converted.outcome = Outcome::Data;
            return converted;
        }
        converted.type = type;
        converted.format = format;
        append_items(*converted.bytes, data, format, items);
        XFree(data);
        XFlush(display); // the deletion asks for the next piece
        total += piece;
    }
}

void ClipboardReader::end_transfer(Atom property) {
    // An owner that hands out pieces waits for each one to be deleted, and serves nobody else meanwhile
    // (xclip does): leaving it with an undeleted piece would leave it blocked. So every piece is deleted
    // unread until the empty last one, for a bounded time; a window that took part is then replaced, so
    // whatever the owner still sends reaches a window that is gone and ends its transfer there.
    Display* display = connection_->display();
    listen_for_properties(true);
    XDeleteProperty(display, window_, property);
    XFlush(display);
    const std::uint64_t deadline = monotonic_ms() + DRAIN_LIMIT_MS;
    for (;;) {
        // An owner that lets a piece wait this long has stalled; it is not waited for any longer.
        const std::uint64_t gap = std::min(deadline, monotonic_ms() + DRAIN_PIECE_GAP_MS);
        const auto event = next_event(gap, [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.atom == property &&
                   e.xproperty.state == PropertyNewValue;
        });
        if (!event) {
            break;
        }
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long bytes_after = 0;
        unsigned char* data = nullptr;
        // Only the size is asked for; the bytes stay on the server.
        if (XGetWindowProperty(display, window_, property, 0, 0, False, AnyPropertyType, &type, &format,
                               &items, &bytes_after, &data) != Success) {
            break;
        }
        XFree(data);
        XDeleteProperty(display, window_, property);
        XFlush(display);
        if (bytes_after == 0) {
            break; // the empty last piece: the owner has finished
        }
    }
    replace_window();
}

std::optional<std::string> ClipboardReader::read_text(std::int64_t change_count) {
    MutexLock guard(lock_);
    Pass own;
    Pass* pass = pass_for(change_count, own);
    if (pass == nullptr) {
        return std::nullopt;
    }
    const auto& offered = targets(*pass);
    std::vector<Atom> candidates;
    const Atom preference[] = {atoms_.utf8_string, atoms_.text_plain_utf8, XA_STRING, atoms_.text};
    if (offered) {
        for (const Atom atom : preference) {
            if (std::find(offered->begin(), offered->end(), atom) != offered->end()) {
                candidates.push_back(atom);
            }
        }
    } else {
        // An owner that does not list its targets may still convert to the common text types.
        candidates = {atoms_.utf8_string, XA_STRING};
    }
    for (const Atom target : candidates) {
        const Converted converted = convert_once(*pass, target, MAX_TEXT_BYTES);
        if (converted.outcome == Outcome::TooLarge || converted.outcome == Outcome::TimedOut) {
            return std::nullopt;
        }
        if (converted.outcome != Outcome::Data || converted.format != 8) {
            continue;
        }
        std::string bytes(converted.bytes->begin(), converted.bytes->end());
        if (converted.type == XA_STRING) {
            return latin1_to_utf8(bytes);
        }
        if (converted.type == atoms_.compound_text) {
            // TEXT may come back in the compound encoding; Xlib turns it into UTF-8.
            XTextProperty property{reinterpret_cast<unsigned char*>(bytes.data()), converted.type, 8,
                                   bytes.size()};
            char** list = nullptr;
            int count = 0;
            if (Xutf8TextPropertyToTextList(connection_->display(), &property, &list, &count) < Success ||
                count < 1) {
                continue;
            }
            std::string text;
            for (int i = 0; i < count; ++i) {
                text += list[i];
            }
            XFreeStringList(list);
            return text;
        }
        return bytes;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> ClipboardReader::read_image(ImageType type,
                                                                     std::int64_t change_count) {
    MutexLock guard(lock_);
    Pass own;
    Pass* pass = pass_for(change_count, own);
    if (pass == nullptr) {
        return std::nullopt;
    }
    const Atom target = type == ImageType::Png ? atoms_.png : atoms_.tiff;
    const auto& offered = targets(*pass);
    if (offered && std::find(offered->begin(), offered->end(), target) == offered->end()) {
        return std::nullopt;
    }
    const Converted converted = convert_once(*pass, target, MAX_IMAGE_BYTES);
    if (converted.outcome != Outcome::Data || converted.format != 8) {
        return std::nullopt;
    }
    return *converted.bytes;
}

bool ClipboardReader::offers_password_hint(std::int64_t change_count) {
    MutexLock guard(lock_);
    Pass own;
    Pass* pass = pass_for(change_count, own);
    if (pass == nullptr) {
        return false;
    }
    const auto& offered = targets(*pass);
    return offered && std::find(offered->begin(), offered->end(), password_hint_) != offered->end();
}

std::optional<PasteboardContents> ClipboardReader::read_all(std::int64_t change_count) {
    MutexLock guard(lock_);
    Pass own;
    Pass* pass = pass_for(change_count, own);
    if (pass == nullptr) {
        return std::nullopt;
    }
    const auto offered = targets(*pass);
    if (!offered) {
        return std::nullopt;
    }
    // Targets that describe the offer, ask the owner to act (DELETE, the INSERT_ pair) or ask for a
    // conversion chosen by the owner (TEXT, which the text types already cover) are not content.
    Display* display = connection_->display();
    const char* skipped_names[] = {"MULTIPLE",     "DELETE",  "INSERT_SELECTION", "INSERT_PROPERTY",
                                   "SAVE_TARGETS", "TARGETS", "TIMESTAMP",        "TEXT"};
    std::vector<Atom> skipped;
    for (const char* name : skipped_names) {
        skipped.push_back(connection_->atom(name));
    }
    // The forms a write of a text or an image offers again by itself.
    const Atom clip_forms[] = {atoms_.utf8_string,   atoms_.text_plain_utf8,          XA_STRING,
                               atoms_.compound_text, connection_->atom("text/plain"), atoms_.png,
                               atoms_.tiff};
    PasteboardContents contents;
    std::size_t total = 0;
    for (const Atom target : *offered) {
        // An owner may list any number of targets; the pass's deadline bounds the look at them.
        if (monotonic_ms() >= pass->deadline_ms) {
            return std::nullopt;
        }
        if (total >= MAX_PRESERVED_BYTES) {
            break;
        }
        if (target == None || std::find(skipped.begin(), skipped.end(), target) != skipped.end()) {
            continue;
        }
        char* name = XGetAtomName(display, target);
        if (name == nullptr) {
            continue;
        }
        std::string type_name(name);
        XFree(name);
        if (std::any_of(contents.items.begin(), contents.items.end(),
                        [&](const PasteboardItem& item) { return item.type == type_name; })) {
            continue; // listed twice
        }
        const Converted converted = convert_once(*pass, target, MAX_PRESERVED_BYTES - total);
        if (converted.outcome == Outcome::TimedOut) {
            return std::nullopt; // given back whole or not at all
        }
        if (converted.outcome != Outcome::Data || converted.format != 8) {
            continue; // refused, too large for what is left, or not plain bytes
        }
        total += converted.bytes->size();
        contents.items.push_back({std::move(type_name), converted.bytes});
        if (std::find(std::begin(clip_forms), std::end(clip_forms), target) == std::end(clip_forms)) {
            contents.beyond_clip_forms = true;
        }
    }
    if (contents.items.empty()) {
        return std::nullopt;
    }
    return contents;
}

} // namespace brindle::x11
