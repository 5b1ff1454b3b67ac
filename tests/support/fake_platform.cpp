/*
 * Keeps the fake pasteboard's content, counters and records behind one mutex, with only the
 * announces-changes switch kept atomic. Reads of a type and read_contents run the read hook first.
 * Writes append their name to `writes_` and then run the write hook. Both hooks are copied under
 * the lock and called outside it. Test controls such as copy replace the content directly and move
 * the change count, while set_string and set_data only store what they accept.
 */
#include "support/fake_platform.hpp"

namespace brindle::testing {

std::int64_t FakePasteboard::change_count() {
    std::lock_guard guard(lock_);
    return change_count_;
}

// Copying the hook out before calling it means a hook that blocks, as a stuck pasteboard would,
// leaves the lock free for other threads and for the reader's own lock afterwards.
void FakePasteboard::run_read_hook() {
    std::function<void()> hook;
    {
        std::lock_guard guard(lock_);
        hook = read_hook_;
    }
    if (hook) {
        hook();
    }
}

std::optional<std::string> FakePasteboard::raw_string_for_type(PasteboardType type) {
    run_read_hook();
    std::lock_guard guard(lock_);
    // The read hook has already run here, even for a type that yields nothing.
    if (type != PasteboardType::String) {
        return std::nullopt;
    }
    return text_;
}

std::optional<std::vector<std::uint8_t>> FakePasteboard::data_for_type(PasteboardType type) {
    run_read_hook();
    std::lock_guard guard(lock_);
    auto it = data_.find(type);
    if (it == data_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void FakePasteboard::run_write_hook(const std::string& operation) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard guard(lock_);
        hook = write_hook_;
    }
    if (hook) {
        hook(operation);
    }
}

void FakePasteboard::set_write_hook(std::function<void(const std::string&)> hook) {
    std::lock_guard guard(lock_);
    write_hook_ = std::move(hook);
}

void FakePasteboard::clear_contents() {
    {
        std::lock_guard guard(lock_);
        writes_.push_back("clear");
        text_.reset();
        data_.clear();
        // Clearing counts as a change of content, while set_string and set_data below leave the
        // count alone.
        ++change_count_;
    }
    run_write_hook("clear");
}

bool FakePasteboard::set_string(std::string_view utf8, PasteboardType type) {
    bool accepted = false;
    {
        std::lock_guard guard(lock_);
        // Every attempt is recorded, refused ones included, so writes() shows the order in which
        // the caller tried them.
        writes_.push_back("string");
        accepted = !refuse_writes_ && type == PasteboardType::String;
        if (accepted) {
            text_ = std::string(utf8);
        }
    }
    run_write_hook("string");
    return accepted;
}

bool FakePasteboard::set_data(const std::uint8_t* data, std::size_t size, PasteboardType type) {
    // A String type passed here is logged as "string-data" and is always refused, since text is
    // accepted only through set_string.
    const std::string operation = type == PasteboardType::Png    ? "png"
                                  : type == PasteboardType::Tiff ? "tiff"
                                                                 : "string-data";
    bool accepted = false;
    {
        std::lock_guard guard(lock_);
        writes_.push_back(operation);
        accepted = !refuse_writes_ && type != PasteboardType::String;
        if (accepted) {
            data_[type] = std::vector<std::uint8_t>(data, data + size);
        }
    }
    run_write_hook(operation);
    return accepted;
}

void FakePasteboard::copy_text(std::string bytes) {
    copy(std::move(bytes), {});
}

void FakePasteboard::copy_data(PasteboardType type, std::vector<std::uint8_t> bytes) {
    copy(std::nullopt, {{type, std::move(bytes)}});
}

void FakePasteboard::copy(std::optional<std::string> text,
                          std::map<PasteboardType, std::vector<std::uint8_t>> data) {
    std::lock_guard guard(lock_);
    text_ = std::move(text);
    data_ = std::move(data);
    // A new copy drops any concealment and any whole contents offered for the previous one, and
    // moves the change count once however many types it holds; copy_text therefore also empties
    // the data map.
    concealed_ = false;
    whole_.reset();
    ++change_count_;
}

void FakePasteboard::conceal() {
    std::lock_guard guard(lock_);
    concealed_ = true;
}

void FakePasteboard::offer_whole(PasteboardContents contents) {
    std::lock_guard guard(lock_);
    whole_ = std::move(contents);
}

bool FakePasteboard::content_is_concealed() {
    std::lock_guard guard(lock_);
    return concealed_;
}

std::optional<PasteboardContents> FakePasteboard::read_contents() {
    run_read_hook();
    std::lock_guard guard(lock_);
    return whole_;
}

bool FakePasteboard::set_contents(const PasteboardContents& contents) {
    bool accepted = false;
    {
        std::lock_guard guard(lock_);
        writes_.push_back("contents");
        accepted = !refuse_writes_;
        if (accepted) {
            written_whole_ = contents;
        }
    }
    run_write_hook("contents");
    return accepted;
}

std::optional<PasteboardContents> FakePasteboard::written_whole() {
    std::lock_guard guard(lock_);
    return written_whole_;
}

bool FakePasteboard::wait_until_requested(std::uint64_t timeout_ms) {
    std::function<bool(std::uint64_t)> hook;
    {
        std::lock_guard guard(lock_);
        requested_waits_.push_back(timeout_ms);
        hook = requested_hook_;
    }
    // With no hook the wait succeeds at once; the timeout is kept either way.
    return hook ? hook(timeout_ms) : true;
}

void FakePasteboard::set_requested_hook(std::function<bool(std::uint64_t)> hook) {
    std::lock_guard guard(lock_);
    requested_hook_ = std::move(hook);
}

std::vector<std::uint64_t> FakePasteboard::requested_waits() {
    std::lock_guard guard(lock_);
    return requested_waits_;
}

bool FakePasteboard::wait_for_change(std::int64_t seen, std::uint64_t timeout_ms) {
    // While switched off it returns false without recording the timeout; when on, it never waits,
    // e.g. seen 3 with count 4 gives true at once.
    if (!announces_changes_.load()) {
        return false;
    }
    std::lock_guard guard(lock_);
    change_waits_.push_back(timeout_ms);
    return change_count_ != seen;
}

std::vector<std::uint64_t> FakePasteboard::change_waits() {
    std::lock_guard guard(lock_);
    return change_waits_;
}

void FakePasteboard::set_change_count(std::int64_t count) {
    std::lock_guard guard(lock_);
    change_count_ = count;
}

void FakePasteboard::refuse_writes(bool refuse) {
    std::lock_guard guard(lock_);
    refuse_writes_ = refuse;
}

void FakePasteboard::set_read_hook(std::function<void()> hook) {
    std::lock_guard guard(lock_);
    read_hook_ = std::move(hook);
}

std::optional<std::string> FakePasteboard::text() {
    std::lock_guard guard(lock_);
    return text_;
}

std::map<PasteboardType, std::vector<std::uint8_t>> FakePasteboard::data() {
    std::lock_guard guard(lock_);
    return data_;
}

std::vector<std::string> FakePasteboard::writes() {
    std::lock_guard guard(lock_);
    return writes_;
}

} // namespace brindle::testing
