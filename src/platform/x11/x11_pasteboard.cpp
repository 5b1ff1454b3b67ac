#include "platform/x11/x11_pasteboard.hpp"

namespace brindle::x11 {

X11Pasteboard::X11Pasteboard(std::unique_ptr<ClipboardChangeCounter> counter,
                             std::unique_ptr<ClipboardReader> reader, std::unique_ptr<ClipboardOwner> owner)
    : counter_(std::move(counter)), reader_(std::move(reader)), owner_(std::move(owner)) {}

std::int64_t X11Pasteboard::change_count() {
    return counter_ ? counter_->change_count() : 0;
}

bool X11Pasteboard::announces_changes() const {
    return counter_ && counter_->announces_changes();
}

bool X11Pasteboard::wait_for_change(std::int64_t seen, std::uint64_t timeout_ms) {
    return counter_ && counter_->wait_for_change(seen, timeout_ms);
}

void X11Pasteboard::begin_read_pass() {
    if (reader_) {
        reader_->begin_pass(change_count());
    }
}

void X11Pasteboard::end_read_pass() {
    if (reader_) {
        reader_->end_pass();
    }
}

bool X11Pasteboard::content_is_concealed() {
    return reader_ && reader_->offers_password_hint(change_count());
}

std::optional<PasteboardContents> X11Pasteboard::read_contents() {
    return reader_ ? reader_->read_all(change_count()) : std::nullopt;
}

bool X11Pasteboard::set_contents(const PasteboardContents& contents) {
    if (!owner_ || contents.items.empty()) {
        return false;
    }
    ClipboardContent content;
    content.kind = ClipboardContent::Kind::Items;
    content.items = contents.items;
    return owner_->set(std::move(content));
}

bool X11Pasteboard::wait_until_requested(std::uint64_t timeout_ms) {
    return !owner_ || owner_->wait_until_requested(timeout_ms);
}

std::optional<std::string> X11Pasteboard::raw_string_for_type(PasteboardType type) {
    if (type != PasteboardType::String || !reader_) {
        return std::nullopt;
    }
    return reader_->read_text(change_count());
}

std::optional<std::vector<std::uint8_t>> X11Pasteboard::data_for_type(PasteboardType type) {
    if (!reader_ || type == PasteboardType::String) {
        return std::nullopt;
    }
    return reader_->read_image(type == PasteboardType::Png ? ImageType::Png : ImageType::Tiff,
                               change_count());
}

void X11Pasteboard::clear_contents() {
    if (owner_) {
        (void)owner_->clear(); // a refused clear shows in the write that follows it
    }
}

bool X11Pasteboard::set_string(std::string_view utf8, PasteboardType type) {
    if (!owner_ || type != PasteboardType::String) {
        return false;
    }
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(utf8.begin(), utf8.end());
    return owner_->set({ClipboardContent::Kind::Utf8Text, std::move(bytes), {}});
}

bool X11Pasteboard::set_data(const std::uint8_t* data, std::size_t size, PasteboardType type) {
    if (!owner_ || type == PasteboardType::String || (data == nullptr && size > 0)) {
        return false;
    }
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    const auto kind =
        type == PasteboardType::Png ? ClipboardContent::Kind::Png : ClipboardContent::Kind::Tiff;
    return owner_->set({kind, std::move(bytes), {}});
}

} // namespace brindle::x11
