/*
 * Tests the clipboard layer against the fake pasteboard, clock and thread registry that TestApp
 * supplies. read_pasteboard is the worker body: it picks one payload by preference and size limit,
 * sends it through a one-shot channel and clears the shared CLIPBOARD_READ_IN_PROGRESS flag.
 * read_clipboard_with_timeout runs that body on a named thread and waits on the app's clock up to
 * a deadline. While the flag is held, it refuses any new read. write_clipboard clears the
 * pasteboard before writing a single type.
 */
#include "lib/history/clipboard.hpp"

#include "support/latch_gate.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <thread>

#include <stdexcept>

namespace brindle {
namespace {

using testing::eventually;
using testing::Gate;
using testing::TestApp;
using Bytes = std::vector<std::uint8_t>;

// The refusal text a read gets while another read still holds the flag.
constexpr const char* BUSY = "Brindle skipped a clipboard read because another read is still running.";

// Runs the worker body on the test thread and returns what it hands over.
std::optional<PasteboardContent> run_read_pasteboard(TestApp& t) {
    // The flag is set as it would be before a worker starts, so the check below shows
    // read_pasteboard clearing it.
    auto [sender, receiver] = make_one_shot<PasteboardContent>();
    t.app.values().CLIPBOARD_READ_IN_PROGRESS = true;
    read_pasteboard(t.app, sender);
    EXPECT_FALSE(t.app.values().CLIPBOARD_READ_IN_PROGRESS) << "the worker releases the read flag";
    // read_pasteboard has already finished on this thread, so a deadline of the current time is
    // enough to collect what it sent.
    Received<PasteboardContent> received = receiver.receive_until(t.clock, t.clock.monotonic_ms());
    // Any other status means the body finished without sending, which the callers turn into a
    // failed assertion.
    if (received.status != ReceiveStatus::Received) {
        return std::nullopt;
    }
    return std::move(received.value);
}

// Text comes first, then PNG, then TIFF. A blank (Unicode spaces included), empty or oversized
// candidate passes to the next, and when none is left an empty value is still sent. The text limit
// counts offered bytes: 262143 letters plus one invalid byte is 262144 offered and passes,
// although its U+FFFD makes the text 262146 bytes. Images may have up to 8388608 bytes.
TEST(ReadPasteboard, PrefersTextThenPngThenTiffWithinTheLimits) {
    const Bytes png{0x89, 'P', 'N', 'G'};
    const Bytes tiff{'I', 'I', '*', 0};
    const std::string longest_text(262'144, 'x');
    static const auto P = PasteboardType::Png;
    static const auto T = PasteboardType::Tiff;
    const struct {
        const char* name;
        std::optional<std::string> text;
        std::map<PasteboardType, Bytes> data;
        std::optional<ClipPayload> expected;
    } cases[] = {
        {"text wins over an image", "hello", {{P, png}}, ClipPayload::text("hello")},
        {"blank text falls through to PNG",
         " \t\r\n ",
         {{P, png}},
         ClipPayload::image(png, ImageFormat::Png)},
        {"Unicode blank text falls through",
         "\u00A0\u3000\u2028",
         {{T, tiff}},
         ClipPayload::image(tiff, ImageFormat::Tiff)},
        {"text is kept untrimmed", "\n\n  body \n", {}, ClipPayload::text("\n\n  body \n")},
        {"text of exactly 262144 bytes", longest_text, {{P, png}}, ClipPayload::text(longest_text)},
        // The limit counts the bytes the owner offers, not the text after invalid ones were replaced.
        {"an offer of 262144 bytes ending in an invalid byte",
         longest_text.substr(1) + "\xFF",
         {{P, png}},
         ClipPayload::text(longest_text.substr(1) + "\uFFFD")},
        {"text of 262145 bytes falls through",
         longest_text + "y",
         {{P, png}},
         ClipPayload::image(png, ImageFormat::Png)},
        {"PNG wins over TIFF",
         std::nullopt,
         {{P, png}, {T, tiff}},
         ClipPayload::image(png, ImageFormat::Png)},
        {"empty PNG falls through to TIFF",
         std::nullopt,
         {{P, {}}, {T, tiff}},
         ClipPayload::image(tiff, ImageFormat::Tiff)},
        {"PNG of exactly 8388608 bytes",
         std::nullopt,
         {{P, Bytes(8'388'608, 1)}, {T, tiff}},
         ClipPayload::image(Bytes(8'388'608, 1), ImageFormat::Png)},
        {"PNG of 8388609 bytes falls through",
         std::nullopt,
         {{P, Bytes(8'388'609, 1)}, {T, tiff}},
         ClipPayload::image(tiff, ImageFormat::Tiff)},
        {"TIFF of 8388609 bytes is nothing", std::nullopt, {{T, Bytes(8'388'609, 1)}}, std::nullopt},
        {"only blank text is nothing", "   ", {}, std::nullopt},
        {"an empty pasteboard is nothing", std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp t;
        t.pasteboard.copy(c.text, c.data);
        std::optional<PasteboardContent> sent = run_read_pasteboard(t);
        ASSERT_TRUE(sent) << "the worker always sends a value";
        ASSERT_EQ(sent->has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_TRUE(**sent == *c.expected);
        }
    }
}

// Each ill-formed sequence becomes one U+FFFD: the lone 0xFF, the 0xC3 cut off by a space, and the
// two bytes 0xE2 0x82 that end the text mid-sequence.
TEST(ReadPasteboard, HandsOverInvalidUtf8AsReplacementCharacters) {
    TestApp t;
    t.pasteboard.copy_text("ok \xFF\xC3 end \xE2\x82");
    std::optional<PasteboardContent> sent = run_read_pasteboard(t);
    ASSERT_TRUE(sent && *sent);
    EXPECT_EQ(*(*sent)->as_text()->text, "ok \uFFFD\uFFFD end \uFFFD");
}

// Every case starts with a clear, refused ones included, so a failed write leaves the pasteboard
// empty. Text may have 262144 bytes, or end in U+FFFD if it could come from such an offer: 262143
// letters plus U+FFFD is written, 262144 letters plus U+FFFD is not. An empty image gets the size
// message. A data URL payload is decoded from Base64; an invalid one is a rejected write.
TEST(WriteClipboard, ClearsFirstThenWritesWithinTheLimits) {
    const struct {
        const char* name;
        ClipPayload payload;
        bool refuse;
        std::vector<std::string> writes;
        std::optional<std::string> error;
    } cases[] = {
        {"text", ClipPayload::text("hi"), false, {"clear", "string"}, std::nullopt},
        {"text of 262144 bytes",
         ClipPayload::text(std::string(262'144, 'a')),
         false,
         {"clear", "string"},
         std::nullopt},
        {"text of 262145 bytes",
         ClipPayload::text(std::string(262'145, 'a')),
         false,
         {"clear"},
         "Clipboard text is too large for this Brindle build."},
        {"text read from an offer of 262144 bytes with a replaced byte",
         ClipPayload::text(std::string(262'143, 'a') + "\uFFFD"),
         false,
         {"clear", "string"},
         std::nullopt},
        {"text too large for any offer of 262144 bytes",
         ClipPayload::text(std::string(262'144, 'a') + "\uFFFD"),
         false,
         {"clear"},
         "Clipboard text is too large for this Brindle build."},
        {"text refused",
         ClipPayload::text("hi"),
         true,
         {"clear", "string"},
         "Clipboard rejected the text write."},
        {"PNG", ClipPayload::image({1, 2}, ImageFormat::Png), false, {"clear", "png"}, std::nullopt},
        {"TIFF only as TIFF",
         ClipPayload::image({1, 2}, ImageFormat::Tiff),
         false,
         {"clear", "tiff"},
         std::nullopt},
        {"image of 8388608 bytes",
         ClipPayload::image(Bytes(8'388'608, 3), ImageFormat::Png),
         false,
         {"clear", "png"},
         std::nullopt},
        {"empty image",
         ClipPayload::image({}, ImageFormat::Png),
         false,
         {"clear"},
         "Clipboard image is too large for this Brindle build."},
        {"image of 8388609 bytes",
         ClipPayload::image(Bytes(8'388'609, 3), ImageFormat::Tiff),
         false,
         {"clear"},
         "Clipboard image is too large for this Brindle build."},
        {"image refused",
         ClipPayload::image({1}, ImageFormat::Tiff),
         true,
         {"clear", "tiff"},
         "Clipboard rejected the image write."},
        // As the history keeps an image: its data URL alone. "AQI=" is the bytes 1, 2.
        {"image kept as its data URL",
         ClipPayload::encoded_image(make_shared_text("data:image/png;base64,AQI="), 22, ImageFormat::Png),
         false,
         {"clear", "png"},
         std::nullopt},
        {"image kept as a text that is not Base64",
         ClipPayload::encoded_image(make_shared_text("data:image/png;base64,AQ=I"), 22, ImageFormat::Png),
         false,
         {"clear"},
         "Clipboard rejected the image write."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp t;
        // Existing content makes a missing text afterwards proof that the clear happened.
        t.pasteboard.copy_text("user content");
        t.pasteboard.refuse_writes(c.refuse);
        auto result = write_clipboard(t.app, c.payload);
        EXPECT_EQ(t.pasteboard.writes(), c.writes);
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *c.error);
            EXPECT_FALSE(t.pasteboard.text()) << "the pasteboard was cleared first";
            continue;
        }
        ASSERT_TRUE(result) << result.error();
        if (const TextPayload* text = c.payload.as_text()) {
            EXPECT_EQ(t.pasteboard.text(), *text->text);
        } else {
            const ImagePayload& image = *c.payload.as_image();
            // A TIFF payload is expected as TIFF only, every other one as PNG, and nothing else on
            // the pasteboard.
            const auto type = image.format == ImageFormat::Tiff ? PasteboardType::Tiff : PasteboardType::Png;
            auto data = t.pasteboard.data();
            ASSERT_EQ(data.size(), 1u);
            // image_bytes gives the bytes the pasteboard should hold, for a data URL payload as
            // well as a raw one.
            EXPECT_EQ(data.at(type), *image_bytes(image));
        }
    }
}

// The hook records the thread doing the pasteboard read, which must not be the test thread, and
// the registry must hold just the one named thread. The flag is already clear when the value
// arrives, so the second read right after is not refused.
TEST(ClipboardReadThreads, ReturnsTheContentReadOnANamedWorker) {
    TestApp t;
    t.pasteboard.copy_text("from the worker");
    std::thread::id reader;
    t.pasteboard.set_read_hook([&] { reader = std::this_thread::get_id(); });
    ClipboardReadResult result = read_clipboard_with_timeout(t.app, "testing");
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(*result);
    EXPECT_EQ(*(*result)->as_text()->text, "from the worker");
    EXPECT_NE(reader, std::this_thread::get_id());
    EXPECT_EQ(t.threads.names(), std::vector<std::string>{CLIPBOARD_READ_THREAD_NAME});
    EXPECT_FALSE(t.app.values().CLIPBOARD_READ_IN_PROGRESS) << "released by the time the value arrives";

    // A read right after the previous one returned is not refused.
    t.pasteboard.copy(std::nullopt, {});
    ClipboardReadResult again = read_clipboard_with_timeout(t.app, "testing");
    ASSERT_TRUE(again) << again.error();
    EXPECT_FALSE(*again) << "nothing usable";
}

// The hook blocks the worker at the gate, so only the clock can end the caller's wait. Locals are
// destroyed in reverse order: answer_first opens the gate, then the std::async future's destructor
// waits for the pending call, and then release_on_exit opens it again and waits for the flag to
// clear.
TEST(ClipboardReadThreads, AStuckReadTimesOutAndKeepsEveryReadBusyUntilItReturns) {
    TestApp t;
    t.pasteboard.copy_text("late");
    Gate stuck;
    t.pasteboard.set_read_hook([&] { stuck.pass(); });
    // Whatever happens below, the stuck worker is let go before the pasteboard and the gate disappear.
    struct ReleaseOnExit {
        Gate& gate;
        TestApp& app;
        ~ReleaseOnExit() {
            gate.open();
            EXPECT_TRUE(eventually([this] { return !app.app.values().CLIPBOARD_READ_IN_PROGRESS.load(); }));
        }
    } release_on_exit{stuck, t};

    // The deadline is 250 ms on the handle's clock: not one millisecond earlier, and no later.
    auto pending = std::async(
        std::launch::async, [&] { return read_clipboard_with_timeout(t.app, "watching clipboard changes"); });
    struct AnswerFirst { // a failed assertion below must not leave the pending read waiting for the clock
        Gate& gate;
        ~AnswerFirst() { gate.open(); }
    } answer_first{stuck};
    // The worker has reached the hook and is blocked inside the pasteboard read.
    ASSERT_TRUE(stuck.wait_for_arrivals(1));
    ASSERT_TRUE(eventually([&] { return t.clock.waiting() == 1; }))
        << "the caller waits on the handle's clock";
    // At 249 of the 250 ms, the read must still be pending after 50 ms of real time.
    t.clock.advance(249);
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    t.clock.advance(1);
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    ClipboardReadResult first = pending.get();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), "Clipboard read timed out while watching clipboard changes. Brindle skipped "
                             "this item to stay responsive.");
    // The flag belongs to the stuck worker, not to the caller that gave up, so every new read is
    // refused with BUSY.
    for (int i = 0; i < 3; ++i) {
        ClipboardReadResult refused = read_clipboard_with_timeout(t.app, "preserving the current clipboard");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), BUSY);
    }
    EXPECT_TRUE(t.app.values().CLIPBOARD_READ_IN_PROGRESS);

    // Letting the worker return clears the flag, and a fresh read finds the text still on the
    // pasteboard.
    stuck.open();
    ASSERT_TRUE(eventually([&] { return !t.app.values().CLIPBOARD_READ_IN_PROGRESS.load(); }));
    ClipboardReadResult after = read_clipboard_with_timeout(t.app, "loading the current clipboard");
    ASSERT_TRUE(after) << after.error();
    ASSERT_TRUE(*after);
    EXPECT_EQ(*(*after)->as_text()->text, "late");
}

// Makes every thread started with the default attributes fail for the scope: a stack larger than any
// machine can map. Threads already running are not touched.
struct UnstartableThreads {
    // The GNU extensions pthread_getattr_default_np and pthread_setattr_default_np read and
    // replace the default attributes for new threads; the old ones stay in saved for the
    // destructor.
    UnstartableThreads() {
        pthread_getattr_default_np(&saved);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        // 1 << 46 bytes is a 64 TiB stack, which thread creation cannot reserve.
        pthread_attr_setstacksize(&huge, std::size_t{1} << 46);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~UnstartableThreads() {
        // Restores the defaults, then frees the copy pthread_getattr_default_np filled in.
        pthread_setattr_default_np(&saved);
        pthread_attr_destroy(&saved);
    }
    pthread_attr_t saved;
};

// Starting fails inside the scope: the error is the fixed prefix plus some reason, and the flag is
// released though no worker ran. Once the defaults are back, the next read succeeds.
TEST(ClipboardReadThreads, AWorkerThatCannotStartIsReportedAndReleasesTheFlag) {
    TestApp t;
    t.pasteboard.copy_text("still there");
    ClipboardReadResult refused;
    {
        UnstartableThreads no_threads;
        refused = read_clipboard_with_timeout(t.app, "testing");
    }
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Failed to start clipboard read: ")) << refused.error();
    EXPECT_GT(refused.error().size(), std::string_view("Failed to start clipboard read: ").size());
    EXPECT_FALSE(t.app.values().CLIPBOARD_READ_IN_PROGRESS);

    ClipboardReadResult next = read_clipboard_with_timeout(t.app, "testing");
    ASSERT_TRUE(next) << next.error();
    EXPECT_TRUE(*next);
}

TEST(ClipboardReadThreads, AWorkerThatDiesWithoutAValueIsReportedAndReleasesTheFlag) {
    TestApp t;
    t.pasteboard.copy_text("never read");
    // The throw ends the worker without sending. The clock never moves here, so the caller reports
    // a stopped worker without waiting out the deadline.
    t.pasteboard.set_read_hook([] { throw std::runtime_error("pasteboard owner vanished"); });
    ClipboardReadResult result = read_clipboard_with_timeout(t.app, "testing");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Brindle clipboard read worker stopped unexpectedly.");
    EXPECT_FALSE(t.app.values().CLIPBOARD_READ_IN_PROGRESS);

    // An empty hook removes the throw for the next read.
    t.pasteboard.set_read_hook({});
    ClipboardReadResult next = read_clipboard_with_timeout(t.app, "testing");
    ASSERT_TRUE(next) << next.error();
    EXPECT_TRUE(*next);
}

} // namespace
} // namespace brindle
