#include "platform/x11/x11_pasteboard.hpp"

namespace brindle::x11 {

X11Pasteboard::X11Pasteboard(std::unique_ptr<ClipboardChangeCounter> counter,
                             std::unique_ptr<ClipboardReader> reader, std::unique_ptr<ClipboardOwner> owner)
    : counter_(std::move(counter)), reader_(std::move(reader)), owner_(std::move(owner)) {}

std::int64_t X11Pasteboard::change_count() {
    return counter_ ? counter_->change_count() : 0;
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
    return owner_->set({ClipboardContent::Kind::Utf8Text, std::move(bytes)});
}

bool X11Pasteboard::set_data(const std::uint8_t* data, std::size_t size, PasteboardType type) {
    if (!owner_ || type == PasteboardType::String || (data == nullptr && size > 0)) {
        return false;
    }
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    const auto kind =
        type == PasteboardType::Png ? ClipboardContent::Kind::Png : ClipboardContent::Kind::Tiff;
    return owner_->set({kind, std::move(bytes)});
}

} // namespace brindle::x11
