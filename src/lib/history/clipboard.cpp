#include "lib/history/clipboard.hpp"

#include "lib/text/unicode_text.hpp"

namespace brindle {

namespace {

constexpr const char* START_FAILED_PREFIX = "Failed to start clipboard read: ";
constexpr const char* WORKER_STOPPED_TEXT = "Brindle clipboard read worker stopped unexpectedly.";

std::string timeout_text(std::string_view what) {
    std::string text = "Clipboard read timed out while ";
    text.append(what);
    text.append(". Brindle skipped this item to stay responsive.");
    return text;
}

// What the worker thread owns: its own handle of the application (it may outlive the caller by any
// amount of time) and the sending end of the channel.
template <typename Value> struct ReadWorker {
    AppHandle app;
    OneShotSender<Value> sender;
};

// The reads of one look at the pasteboard, as one pass.
class ReadPass {
  public:
    explicit ReadPass(Pasteboard& pasteboard) : pasteboard_(pasteboard) { pasteboard_.begin_read_pass(); }
    ~ReadPass() { pasteboard_.end_read_pass(); }
    ReadPass(const ReadPass&) = delete;
    ReadPass& operator=(const ReadPass&) = delete;

  private:
    Pasteboard& pasteboard_;
};

std::optional<ClipPayload> usable_image(std::optional<std::vector<std::uint8_t>> data, ImageFormat format) {
    if (!data || data->empty() || data->size() > MAX_CLIPBOARD_IMAGE_BYTES) {
        return std::nullopt;
    }
    return ClipPayload::image(std::move(*data), format);
}

// Text first, then PNG, then TIFF: the first one within its limits wins. The text limit counts the
// bytes the owner offered, which the replacement of invalid sequences may have grown.
PasteboardContent read_payload(Pasteboard& pasteboard) {
    if (auto text = pasteboard.text_for_type(PasteboardType::String);
        text && text->offered_bytes <= MAX_CLIPBOARD_TEXT_BYTES && !is_blank(text->utf8)) {
        return ClipPayload::text(std::move(text->utf8));
    }
    if (auto png = usable_image(pasteboard.data_for_type(PasteboardType::Png), ImageFormat::Png)) {
        return png;
    }
    return usable_image(pasteboard.data_for_type(PasteboardType::Tiff), ImageFormat::Tiff);
}

PasteboardContent read_pasteboard_content(Pasteboard& pasteboard) {
    const ReadPass pass(pasteboard);
    if (pasteboard.content_is_concealed()) {
        return std::nullopt; // a secret is never recorded
    }
    return read_payload(pasteboard);
}

PreservedClipboard preserve_pasteboard_content(Pasteboard& pasteboard) {
    const ReadPass pass(pasteboard);
    // The payload first: what the whole read fetches again comes from the pass, and a whole read that
    // runs out of time still leaves the payload to give back.
    PreservedClipboard preserved;
    preserved.payload = read_payload(pasteboard);
    preserved.whole = pasteboard.read_contents();
    return preserved;
}

// Runs `read` on the worker and hands its value over, releasing the read flag first.
template <typename Value, typename Read>
void run_read(const AppHandle& app, const OneShotSender<Value>& sender, Read read) {
    std::atomic<bool>& in_progress = app.values().CLIPBOARD_READ_IN_PROGRESS;
    Value content;
    try {
        content = read(*app.platform().pasteboard);
    } catch (...) {
        // Nothing is sent, so the caller reports that the worker stopped unexpectedly. The flag is
        // released all the same: a failed worker must not lock every later read out as busy.
        in_progress.store(false, std::memory_order_release);
        return;
    }
    // The flag is released as part of the hand-over, just before the value is sent: a caller that has
    // received its value can read again at once instead of being refused as busy by a finished worker.
    in_progress.store(false, std::memory_order_release);
    sender.send(std::move(content));
}

// Starts the worker for `body` and waits for its value until the deadline.
template <typename Value>
std::expected<Value, std::string> read_on_worker(const AppHandle& app, std::string_view what,
                                                 void (*body)(const AppHandle&,
                                                              const OneShotSender<Value>&)) {
    std::atomic<bool>& in_progress = app.values().CLIPBOARD_READ_IN_PROGRESS;
    bool expected = false;
    if (!in_progress.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
        return std::unexpected(CLIPBOARD_BUSY_TEXT);
    }

    auto [sender, receiver] = make_one_shot<Value>();
    auto worker =
        std::make_unique<ReadWorker<Value>>(ReadWorker<Value>{clone_app_handle(app), std::move(sender)});

    if (auto started = start_clipboard_reader(app); !started) {
        worker.reset(); // drops the sender before the flag is released
        in_progress.store(false, std::memory_order_release);
        return std::unexpected(std::string(START_FAILED_PREFIX) + started.error());
    }
    // A task is copyable, so the worker's parts go in shared; the task is dropped once it has run.
    app.values().clipboard_reader.post([shared = std::shared_ptr<ReadWorker<Value>>(std::move(worker)),
                                        body] { body(shared->app, shared->sender); });

    // The deadline lies on the handle's monotonic clock: it bounds how long a caller is kept waiting
    // whatever the wall clock does, and a test's manual clock decides it.
    Clock& clock = app.clock();
    Received<Value> received =
        receiver.receive_until(clock, clock.monotonic_ms() + CLIPBOARD_READ_TIMEOUT_MS);
    switch (received.status) {
    case ReceiveStatus::Received:
        return std::move(*received.value);
    case ReceiveStatus::TimedOut:
        // The worker keeps the flag until its read returns; its late value goes nowhere.
        return std::unexpected(timeout_text(what));
    case ReceiveStatus::Closed:
        break;
    }
    return std::unexpected(WORKER_STOPPED_TEXT);
}

} // namespace

std::expected<void, std::string> start_clipboard_reader(const AppHandle& app) {
    return app.values().clipboard_reader.start([threads = app.platform().threads] {
        if (threads != nullptr) {
            threads->name_current_thread(CLIPBOARD_READ_THREAD_NAME);
        }
    });
}

bool text_within_limit(std::string_view text) {
    if (text.size() <= MAX_CLIPBOARD_TEXT_BYTES) {
        return true;
    }
    // Each U+FFFD may stand for one invalid byte of the offer, two bytes fewer than it takes here.
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::uint64_t fewest_offered = text.size();
    for (std::size_t at = text.find(replacement); at != std::string_view::npos;
         at = text.find(replacement, at + replacement.size())) {
        fewest_offered -= replacement.size() - 1;
    }
    return fewest_offered <= MAX_CLIPBOARD_TEXT_BYTES;
}

bool is_usable_clipboard_text(std::string_view text) {
    return text_within_limit(text) && !is_blank(text);
}

void read_pasteboard(const AppHandle& app, const OneShotSender<PasteboardContent>& sender) {
    run_read(app, sender, read_pasteboard_content);
}

void preserve_pasteboard(const AppHandle& app, const OneShotSender<PreservedClipboard>& sender) {
    run_read(app, sender, preserve_pasteboard_content);
}

ClipboardReadResult read_clipboard_with_timeout(const AppHandle& app, std::string_view what) {
    return read_on_worker<PasteboardContent>(app, what, read_pasteboard);
}

ClipboardPreserveResult preserve_clipboard_with_timeout(const AppHandle& app, std::string_view what) {
    return read_on_worker<PreservedClipboard>(app, what, preserve_pasteboard);
}

std::expected<void, std::string> write_clipboard(const AppHandle& app, const ClipPayload& payload) {
    Pasteboard& pasteboard = *app.platform().pasteboard;
    pasteboard.clear_contents();
    if (const TextPayload* text = payload.as_text()) {
        if (!text_within_limit(*text->text)) {
            return std::unexpected("Clipboard text is too large for this Brindle build.");
        }
        if (!pasteboard.set_string(*text->text, PasteboardType::String)) {
            return std::unexpected("Clipboard rejected the text write.");
        }
        return {};
    }
    const ImagePayload& image = *payload.as_image();
    const std::uint64_t size = image_size(image);
    if (size == 0 || size > MAX_CLIPBOARD_IMAGE_BYTES) {
        return std::unexpected("Clipboard image is too large for this Brindle build.");
    }
    const SharedBytes bytes = image_bytes(image);
    const PasteboardType type =
        image.format == ImageFormat::Tiff ? PasteboardType::Tiff : PasteboardType::Png;
    if (bytes->empty() || !pasteboard.set_data(bytes->data(), bytes->size(), type)) {
        return std::unexpected("Clipboard rejected the image write.");
    }
    return {};
}

std::expected<void, std::string> restore_clipboard(const AppHandle& app,
                                                   const PreservedClipboard& preserved) {
    if (preserved.whole) {
        Pasteboard& pasteboard = *app.platform().pasteboard;
        pasteboard.clear_contents();
        if (pasteboard.set_contents(*preserved.whole)) {
            return {};
        }
    }
    if (preserved.payload) {
        return write_clipboard(app, *preserved.payload);
    }
    return std::unexpected("Clipboard rejected the restored content.");
}

} // namespace brindle
