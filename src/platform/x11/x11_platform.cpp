#include "platform/x11/x11_platform.hpp"

#include "platform/x11/x11_pasteboard.hpp"

namespace brindle::x11 {

struct X11Parts {
    std::optional<std::string> display_error;
    std::optional<std::string> accessibility_error;
    std::unique_ptr<X11Pasteboard> pasteboard;
};

X11Platform::X11Platform(std::unique_ptr<X11Parts> parts) : parts_(std::move(parts)) {
    platform_.pasteboard = parts_->pasteboard.get();
}

X11Platform::~X11Platform() = default;

const std::optional<std::string>& X11Platform::display_error() const {
    return parts_->display_error;
}

const std::optional<std::string>& X11Platform::accessibility_error() const {
    return parts_->accessibility_error;
}

std::expected<std::unique_ptr<X11Platform>, std::string> make_x11_platform() {
    auto parts = std::make_unique<X11Parts>();
    std::unique_ptr<ClipboardChangeCounter> counter;
    std::unique_ptr<ClipboardReader> reader;
    std::unique_ptr<ClipboardOwner> owner;
    if (auto probe = XConnection::open(); !probe) {
        parts->display_error = probe.error();
    } else {
        auto started_counter = ClipboardChangeCounter::start();
        auto started_reader = ClipboardReader::open();
        auto started_owner = ClipboardOwner::start();
        if (!started_counter || !started_reader || !started_owner) {
            return std::unexpected("Brindle cannot watch the X11 clipboard: " +
                                   (!started_counter  ? started_counter.error()
                                    : !started_reader ? started_reader.error()
                                                      : started_owner.error()));
        }
        counter = std::move(*started_counter);
        reader = std::move(*started_reader);
        owner = std::move(*started_owner);
    }
    parts->pasteboard =
        std::make_unique<X11Pasteboard>(std::move(counter), std::move(reader), std::move(owner));
    return std::make_unique<X11Platform>(std::move(parts));
}

} // namespace brindle::x11
