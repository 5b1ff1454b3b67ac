#include "platform/x11/clipboard_reader.hpp"

#include "platform/x11/text_encoding.hpp"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>

namespace brindle::x11 {

namespace {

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
      window_(create_private_window(*connection_)), budget_ms_(budget_ms) {
    // Each conversion uses the next of a few properties, so a piece that a stalled owner hands out late
    // never lands in the property of the conversion after it.
    const char* names[4] = {"_BRINDLE_CLIPBOARD_0", "_BRINDLE_CLIPBOARD_1", "_BRINDLE_CLIPBOARD_2",
                            "_BRINDLE_CLIPBOARD_3"};
    for (int i = 0; i < 4; ++i) {
        properties_[i] = connection_->atom(names[i]);
    }
    XSync(connection_->display(), False);
}

void ClipboardReader::discard_pending_events() {
    Display* display = connection_->display();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

std::optional<ClipboardReader::Context> ClipboardReader::begin(std::int64_t change_count) {
    Context context;
    context.deadline_ms = monotonic_ms() + budget_ms_;
    context.change_count = change_count;
    context.owner = XGetSelectionOwner(connection_->display(), atoms_.clipboard);
    if (context.owner == None) {
        return std::nullopt;
    }
    if (context.owner == stalled_owner_ && change_count == stalled_count_) {
        return std::nullopt; // it did not answer for this content before; do not wait for it again
    }
    return context;
}

void ClipboardReader::note_outcome(const Context& context, Outcome outcome) {
    if (outcome == Outcome::TimedOut) {
        stalled_owner_ = context.owner;
        stalled_count_ = context.change_count;
    }
}

std::optional<std::vector<Atom>> ClipboardReader::targets(const Context& context) {
    if (targets_owner_ == context.owner && targets_count_ == context.change_count) {
        return targets_;
    }
    Converted converted = convert(context, atoms_.targets, 64 * 1024);
    note_outcome(context, converted.outcome);
    if (converted.outcome == Outcome::TimedOut) {
        return std::nullopt;
    }
    std::optional<std::vector<Atom>> list;
    if (converted.outcome == Outcome::Data && converted.format == 32) {
        const std::size_t count = converted.bytes.size() / sizeof(long);
        list.emplace();
        for (std::size_t i = 0; i < count; ++i) {
            long value;
            std::memcpy(&value, converted.bytes.data() + i * sizeof(long), sizeof value);
            list->push_back(static_cast<Atom>(value));
        }
    }
    targets_owner_ = context.owner;
    targets_count_ = context.change_count;
    targets_ = list;
    return list;
}

ClipboardReader::Converted ClipboardReader::convert(const Context& context, Atom target, std::size_t limit) {
    Display* display = connection_->display();
    discard_pending_events();
    const Atom property = properties_[next_property_++ % 4];
    XDeleteProperty(display, window_, property);

    const std::uint64_t now = monotonic_ms();
    if (now >= context.deadline_ms) {
        return only(Outcome::TimedOut);
    }
    const Time stamp = server_time(*connection_, window_, static_cast<int>(context.deadline_ms - now));
    if (stamp == 0) {
        return only(Outcome::TimedOut);
    }
    XConvertSelection(display, atoms_.clipboard, target, property, window_, stamp);
    XFlush(display);

    for (;;) {
        XEvent event;
        if (XCheckTypedWindowEvent(display, window_, SelectionNotify, &event)) {
            const XSelectionEvent& notify = event.xselection;
            // An answer to an earlier conversion that gave up carries another time or target.
            if (notify.selection != atoms_.clipboard || notify.target != target ||
                (notify.time != stamp && notify.time != CurrentTime)) {
                continue;
            }
            if (notify.property == None) {
                return only(Outcome::Refused);
            }
            break;
        }
        const std::uint64_t t = monotonic_ms();
        if (t >= context.deadline_ms) {
            return only(Outcome::TimedOut);
        }
        wait_for_more_input(*connection_, static_cast<int>(context.deadline_ms - t));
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
    Converted converted;
    if (type == atoms_.incr) {
        XFree(data);
        return fetch_incr(context, property, limit);
    }
    if (type == None) {
        XFree(data);
        return only(Outcome::Refused);
    }
    if (wire_bytes(format, items) + bytes_after > limit) {
        XFree(data);
        XDeleteProperty(display, window_, property);
        return only(Outcome::TooLarge);
    }
    converted.outcome = Outcome::Data;
    converted.type = type;
    converted.format = format;
    append_items(converted.bytes, data, format, items);
    XFree(data);
    XDeleteProperty(display, window_, property);
    XFlush(display);
    return converted;
}

ClipboardReader::Converted ClipboardReader::fetch_incr(const Context& context, Atom property,
                                                       std::size_t limit) {
    Display* display = connection_->display();
    // The notices of the announcement itself are queued already; they must not be taken for a piece.
    XSync(display, False);
    XEvent stale;
    while (XCheckTypedWindowEvent(display, window_, PropertyNotify, &stale)) {
    }
    // Deleting the announcement asks the owner for the first piece; each deletion after a piece asks for
    // the next, and an empty piece ends the transfer.
    XDeleteProperty(display, window_, property);
    XFlush(display);
    Converted converted;
    std::size_t total = 0;
    for (;;) {
        XEvent event;
        if (!XCheckTypedWindowEvent(display, window_, PropertyNotify, &event)) {
            const std::uint64_t now = monotonic_ms();
            if (now >= context.deadline_ms) {
                // The owner stopped handing out pieces; the property is left alone, so it is not asked
                // for more.
                return only(Outcome::TimedOut);
            }
            wait_for_more_input(*connection_, static_cast<int>(context.deadline_ms - now));
            continue;
        }
        if (event.xproperty.atom != property || event.xproperty.state != PropertyNewValue) {
            continue;
        }
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long bytes_after = 0;
        unsigned char* data = nullptr;
        const long max_units = static_cast<long>((limit - std::min(limit, total)) / 4 + 2);
        if (XGetWindowProperty(display, window_, property, 0, max_units, True, AnyPropertyType, &type,
                               &format, &items, &bytes_after, &data) != Success) {
            return only(Outcome::Refused);
        }
        const std::size_t piece = wire_bytes(format, items);
        if (bytes_after > 0 || total + piece > limit) {
            XFree(data);
            return only(Outcome::TooLarge);
        }
        if (piece == 0) {
            XFree(data);
            XFlush(display);
            converted.outcome = Outcome::Data;
            return converted;
        }
        converted.type = type;
        converted.format = format;
        append_items(converted.bytes, data, format, items);
        XFree(data);
        XFlush(display); // the deletion asks for the next piece
        total += piece;
    }
}

std::optional<std::string> ClipboardReader::read_text(std::int64_t change_count) {
    std::lock_guard guard(lock_);
    const auto context = begin(change_count);
    if (!context) {
        return std::nullopt;
    }
    const auto offered = targets(*context);
    if (!offered && stalled_owner_ == context->owner && stalled_count_ == change_count) {
        return std::nullopt;
    }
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
        Converted converted = convert(*context, target, MAX_TEXT_BYTES);
        note_outcome(*context, converted.outcome);
        if (converted.outcome == Outcome::TooLarge || converted.outcome == Outcome::TimedOut) {
            return std::nullopt;
        }
        if (converted.outcome != Outcome::Data || converted.format != 8) {
            continue;
        }
        std::string bytes(converted.bytes.begin(), converted.bytes.end());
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
    std::lock_guard guard(lock_);
    const auto context = begin(change_count);
    if (!context) {
        return std::nullopt;
    }
    const Atom target = type == ImageType::Png ? atoms_.png : atoms_.tiff;
    const auto offered = targets(*context);
    if (offered) {
        if (std::find(offered->begin(), offered->end(), target) == offered->end()) {
            return std::nullopt;
        }
    } else if (stalled_owner_ == context->owner && stalled_count_ == change_count) {
        return std::nullopt;
    }
    Converted converted = convert(*context, target, MAX_IMAGE_BYTES);
    note_outcome(*context, converted.outcome);
    if (converted.outcome != Outcome::Data || converted.format != 8) {
        return std::nullopt;
    }
    return std::move(converted.bytes);
}

} // namespace brindle::x11
