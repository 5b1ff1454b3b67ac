/*
 * Runs paste_clip against a fake keyboard, pasteboard, accessibility check and manual clock, and
 * checks the timed sequence of keystrokes, pasteboard reads and writes, the fingerprints and
 * suppressed writes put in the state, and the synthetic-key deadline. A replacing paste first
 * sends an undo keystroke and waits before reading the user's clipboard, writing the clip and
 * sending the paste keystroke; after a further wait the user's clipboard is written back when it
 * differs from the clip. Permission checks come before anything else, failures stop the sequence
 * without a restore, and a failed preserving read or restore leaves the paste successful.
 */
#include "lib/cycle/paste.hpp"
#include "support/permission_cases.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace brindle {
namespace {

using testing::PostedKeyEvent;
using testing::TestApp;

// Records the paste's visible steps against the manual clock, as offsets from the start of the paste:
// keystrokes, pasteboard reads (once per read) and writes, and at every clear of the pasteboard how many
// fingerprints the state holds at that moment.
struct Timeline {
    // The hooks are installed here, so only steps after construction are logged, and offsets move
    // only when the manual clock does.
    explicit Timeline(TestApp& t) : t_(t), start_(t.clock.current_time_ms()) {
        t.keyboard.set_post_hook([this](const PostedKeyEvent& e) {
            // Key code 9 is logged as V and every other code as Z.
            add((e.key_code == 9 ? "V" : "Z") +
                std::string(e.direction == KeyDirection::Down ? " down" : " up"));
        });
        t.pasteboard.set_read_hook([this] { add("read"); });
        t.pasteboard.set_write_hook([this](const std::string& operation) {
            if (operation == "clear") {
                // The counts are read inside the write hook, before the clear proceeds, so 2/2
                // means both fingerprints and both suppressed writes were already recorded.
                const auto counts = t_.with_state([](StateRecord& s) {
                    return std::to_string(s.session_fingerprints.size()) + "/" +
                           std::to_string(s.suppressed_writes.size());
                });
                add("clear, fingerprints " + counts);
            } else {
                add("write " + operation);
            }
        });
    }

    void add(const std::string& what) {
        const std::string entry = std::to_string(t_.clock.current_time_ms() - start_) + " " + what;
        // The lock lets entries be copied out while hooks may still add to them.
        std::lock_guard guard(lock_);
        if (entries_.empty() || entries_.back() != entry) { // one entry per read, whatever types it asks for
            entries_.push_back(entry);
        }
    }
    std::vector<std::string> entries() {
        std::lock_guard guard(lock_);
        return entries_;
    }

    TestApp& t_;
    std::uint64_t start_;
    std::mutex lock_;
    std::vector<std::string> entries_;
};

TEST(PasteClip, ReplacingPasteFollowsTheTimeline) {
    TestApp t;
    t.grant_everything();
    t.pasteboard.copy_text("the user's text");
    const std::uint64_t start = t.clock.current_time_ms();
    Timeline timeline(t);

    // true asks for the replacing paste, which begins with the undo keystroke.
    ASSERT_TRUE(paste_clip(t.app, ClipPayload::text("clip"), true).has_value());

    EXPECT_EQ(timeline.entries(), (std::vector<std::string>{
                                      "0 Z down",
                                      "0 Z up",
                                      "120 read",
                                      "120 clear, fingerprints 2/2",
                                      "120 write string",
                                      "160 V down",
                                      "160 V up",
                                      "320 clear, fingerprints 2/2",
                                      "320 write string",
                                  }));
    // Three waits: 120 after the undo, 40 between the clip's write and the paste keystroke, 160
    // before the restore, summing to the 320 of the last entries.
    EXPECT_EQ(t.clock.sleeps(), (std::vector<std::uint64_t>{120, 40, 160}));
    EXPECT_EQ(t.pasteboard.text(), "the user's text");
    for (const auto& e : t.keyboard.posted()) {
        EXPECT_EQ(e.flags, 0x100000u);
    }
    // The pass-through deadline is the paste's start plus 900 ms.
    EXPECT_EQ(t.app.values().SYNTHETIC_KEYS_UNTIL_MS, start + 900);
    t.with_state([&](StateRecord& s) {
        const auto clip = fingerprint_clip(ClipPayload::text("clip"));
        const auto preserved = fingerprint_clip(ClipPayload::text("the user's text"));
        // The clip is fingerprinted first, then the preserved text.
        EXPECT_EQ(s.session_fingerprints, (std::vector<ClipFingerprint>{clip, preserved}));
        ASSERT_EQ(s.suppressed_writes.size(), 2u);
        EXPECT_EQ(s.suppressed_writes[0].fingerprint, clip);
        EXPECT_EQ(s.suppressed_writes[1].fingerprint, preserved);
        // The suppression window starts after the undo wait, not when the paste began.
        EXPECT_EQ(s.suppressed_writes[0].expires_at_ms, start + 120 + 1500);
        EXPECT_EQ(s.suppressed_writes[1].expires_at_ms, start + 120 + 1500);
    });
}

TEST(PasteClip, FirstPasteSkipsTheUndoAndRestoresOnlyDifferentContent) {
    struct Case {
        const char* name;
        std::optional<std::string> on_pasteboard;
        std::vector<std::string> timeline;
        std::optional<std::string> left_on_pasteboard;
        std::size_t suppressed;
    };
    // Without replace there is no undo, so the read comes at 0 and the waits are 40 and 160; when
    // the pasteboard already holds the clip one fingerprint serves both and nothing is written
    // back, and with nothing on it only the clip's suppressed write is recorded.
    const Case cases[] = {
        {"different content is written back",
         "other",
         {"0 read", "0 clear, fingerprints 2/2", "0 write string", "40 V down", "40 V up",
          "200 clear, fingerprints 2/2", "200 write string"},
         "other",
         2},
        {"the same content is not written again",
         "clip",
         {"0 read", "0 clear, fingerprints 1/2", "0 write string", "40 V down", "40 V up"},
         "clip",
         2},
        {"nothing usable to preserve",
         std::nullopt,
         {"0 read", "0 clear, fingerprints 1/1", "0 write string", "40 V down", "40 V up"},
         "clip",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp t;
        t.grant_everything();
        if (c.on_pasteboard) {
            t.pasteboard.copy_text(*c.on_pasteboard);
        }
        Timeline timeline(t);
        ASSERT_TRUE(paste_clip(t.app, ClipPayload::text("clip"), false).has_value());
        EXPECT_EQ(timeline.entries(), c.timeline);
        EXPECT_EQ(t.clock.sleeps(), (std::vector<std::uint64_t>{40, 160}));
        EXPECT_EQ(t.pasteboard.text(), c.left_on_pasteboard);
        EXPECT_EQ(t.keyboard.posted().size(), 2u);
        EXPECT_EQ(t.with_state([](StateRecord& s) { return s.suppressed_writes.size(); }), c.suppressed);
    }
}

// Three items, each holding the bytes of its string under its own type name.
PasteboardContents office_selection() {
    auto bytes = [](std::string text) {
        return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
    };
    return {{{"UTF8_STRING", bytes("bold words")},
             {"text/html", bytes("<b>bold</b> words")},
             {"application/rtf", bytes("{\\rtf1 {\\b bold} words}")}},
            true};
}

// The user's clipboard goes back with every type it was offered under, once the application has asked
// for the clip (the restore delay is the least wait, one second after Command+V the most); a content the
// owner marked as a secret is given back all the same.
TEST(PasteClip, GivesTheWholeClipboardBackOnceTheClipWasAskedFor) {
    for (const bool secret : {false, true}) {
        SCOPED_TRACE(secret ? "a secret" : "formatted text");
        TestApp t;
        t.grant_everything();
        t.pasteboard.copy_text("bold words");
        t.pasteboard.offer_whole(office_selection());
        if (secret) {
            t.pasteboard.conceal();
        }
        Timeline timeline(t);
        // Runs when the restore waits for the clip to be asked for: it advances the clock by 150
        // ms, so the restore lands at 200 + 150 = 350, and the 840 it receives is the one-second
        // limit less the 160 ms already waited.
        t.pasteboard.set_requested_hook([&](std::uint64_t timeout_ms) {
            t.clock.advance(150); // the application asks for the clip late
            timeline.add("asked for within " + std::to_string(timeout_ms));
            return true;
        });

        ASSERT_TRUE(paste_clip(t.app, ClipPayload::text("clip"), false).has_value());

        EXPECT_EQ(timeline.entries(), (std::vector<std::string>{
                                          "0 read",
                                          "0 clear, fingerprints 2/2",
                                          "0 write string",
                                          "40 V down",
                                          "40 V up",
                                          "350 asked for within 840",
                                          "350 clear, fingerprints 2/2",
                                          "350 write contents",
                                      }));
        const auto whole = t.pasteboard.written_whole();
        ASSERT_TRUE(whole);
        // All three forms come back in order with their bytes, concealed content included.
        ASSERT_EQ(whole->items.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(whole->items[i].type, office_selection().items[i].type);
            EXPECT_EQ(*whole->items[i].bytes, *office_selection().items[i].bytes);
        }
    }
}

// The clip's own text with its formatting is more than the clip: it goes back. The same text and
// nothing else needs nothing written back, and nothing waited for.
TEST(PasteClip, TheSameTextGoesBackOnlyWithMoreThanTheClip) {
    for (const bool formatted : {true, false}) {
        SCOPED_TRACE(formatted ? "formatted" : "plain");
        TestApp t;
        t.grant_everything();
        t.pasteboard.copy_text("bold words");
        PasteboardContents whole = office_selection();
        // beyond_clip_forms alone decides whether the same text is written back and waited for.
        whole.beyond_clip_forms = formatted;
        t.pasteboard.offer_whole(whole);
        ASSERT_TRUE(paste_clip(t.app, ClipPayload::text("bold words"), false).has_value());
        EXPECT_EQ(t.pasteboard.written_whole().has_value(), formatted);
        EXPECT_EQ(t.pasteboard.requested_waits().size(), formatted ? 1u : 0u);
    }
}

TEST(PasteClip, ImageClipIsWrittenAsItsFormat) {
    TestApp t;
    t.grant_everything();
    t.pasteboard.copy_text("text");
    ASSERT_TRUE(paste_clip(t.app, ClipPayload::image({1, 2, 3}, ImageFormat::Tiff), false).has_value());
    // The image is written as tiff, and the restore writes the user's text back as a string.
    EXPECT_EQ(t.pasteboard.writes(), (std::vector<std::string>{"clear", "tiff", "clear", "string"}));
}

TEST(PasteClip, RefusesWithoutPermissionsBeforeAnythingHappens) {
    // Each permission case fails before any key, write, wait or change to the deadline.
    for (const testing::PermissionCase& c : testing::PERMISSION_CASES) {
        SCOPED_TRACE(c.text);
        TestApp t;
        t.accessibility.trusted = c.accessibility;
        t.app.values().KEYBOARD_WATCHER_READY = c.ready;
        t.app.values().INPUT_MONITORING_TRUSTED = c.input_monitoring;
        t.pasteboard.copy_text("user");
        const auto result = paste_clip(t.app, ClipPayload::text("clip"), true);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.text);
        EXPECT_EQ(t.app.values().SYNTHETIC_KEYS_UNTIL_MS, 0u);
        EXPECT_TRUE(t.keyboard.posted().empty());
        EXPECT_TRUE(t.pasteboard.writes().empty());
        EXPECT_TRUE(t.clock.sleeps().empty());
    }
}

TEST(PasteClip, FailuresStopWhereTheyHappen) {
    enum class Fault { UndoBlocked, UndoNotCreated, WriteRefused, PasteBlocked, PasteNotCreated };
    struct Case {
        const char* name;
        Fault fault;
        bool replace;
        const char* error_starts_with;
        std::vector<std::string> writes;
        std::size_t posted;
        std::size_t suppressed;
    };
    const Case cases[] = {
        {"Accessibility lost before the undo",
         Fault::UndoBlocked,
         true,
         "Brindle is blocked by Accessibility permission.",
         {},
         0,
         0},
        {"undo event not created",
         Fault::UndoNotCreated,
         true,
         "Could not create the paste event.\n\n",
         {},
         0,
         0},
        {"clip write refused",
         Fault::WriteRefused,
         false,
         "Clipboard rejected the text write.",
         {"clear", "string"},
         0,
         2},
        {"Accessibility lost before the paste",
         Fault::PasteBlocked,
         false,
         "Brindle is blocked by Accessibility permission.",
         {"clear", "string"},
         0,
         2},
        {"paste event not created",
         Fault::PasteNotCreated,
         false,
         "Could not create the paste event.\n\n",
         {"clear", "string"},
         0,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp t;
        t.grant_everything();
        t.pasteboard.copy_text("user");
        const std::uint64_t start = t.clock.current_time_ms();
        // UndoNotCreated and PasteNotCreated set the same fault; the replace flag decides which
        // keystroke meets it first.
        switch (c.fault) {
        case Fault::UndoBlocked:
            t.accessibility.revoke_after_answers = 1; // the permission check passes, the keystroke does not
            break;
        case Fault::UndoNotCreated:
        case Fault::PasteNotCreated:
            // Failing the key-up creation leaves even the key-down unposted.
            t.keyboard.fail_creation(KeyDirection::Up);
            break;
        case Fault::WriteRefused:
            t.pasteboard.refuse_writes(true);
            break;
        case Fault::PasteBlocked:
            // Revoking during the preserving read lets the clip's write go ahead and stops the
            // paste keystroke.
            t.pasteboard.set_read_hook([&t] { t.accessibility.trusted = false; });
            break;
        }
        const auto result = paste_clip(t.app, ClipPayload::text("clip"), c.replace);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().rfind(c.error_starts_with, 0), 0u) << result.error();
        EXPECT_EQ(t.pasteboard.writes(), c.writes); // never a restore
        EXPECT_EQ(t.keyboard.posted().size(), c.posted);
        // The suppressed writes are recorded before the clip is written, so a refused write still
        // leaves 2.
        EXPECT_EQ(t.with_state([](StateRecord& s) { return s.suppressed_writes.size(); }), c.suppressed);
        EXPECT_EQ(t.app.values().SYNTHETIC_KEYS_UNTIL_MS, start + 900); // raised before the first keystroke
    }
}

TEST(PasteClip, KeystrokeFailureLeavesTheClipOnThePasteboard) {
    TestApp t;
    t.grant_everything();
    t.pasteboard.copy_text("user");
    // When the paste keystroke cannot be created, the clip stays and the user's text is not
    // restored.
    t.keyboard.fail_creation(KeyDirection::Down);
    ASSERT_FALSE(paste_clip(t.app, ClipPayload::text("clip"), false).has_value());
    EXPECT_EQ(t.pasteboard.text(), "clip");
}

TEST(PasteClip, AFailedPreservingReadOrRestoreDoesNotFailThePaste) {
    {
        SCOPED_TRACE("read refused as busy");
        TestApp t;
        t.grant_everything();
        t.pasteboard.copy_text("user");
        t.app.values().CLIPBOARD_READ_IN_PROGRESS = true; // a stuck earlier read still holds the reader
        ASSERT_TRUE(paste_clip(t.app, ClipPayload::text("clip"), false).has_value());
        EXPECT_EQ(t.pasteboard.text(), "clip");
        // Only the clip's clear and write happen; with no preserved read there is nothing to
        // restore.
        EXPECT_EQ(t.pasteboard.writes(), (std::vector<std::string>{"clear", "string"}));
    }
    {
        SCOPED_TRACE("a read under way finishes during the wait: the user's clipboard still comes back");
        TestApp t;
        t.grant_everything();
        t.pasteboard.copy_text("user");
        t.app.values().CLIPBOARD_READ_IN_PROGRESS = true; // the watcher is reading a copy made just now
        int sleeps = 0;
        // The hook clears the flag on the third wait, after which the read goes through and the
        // user's text is restored.
        t.clock.set_sleep_hook([&](std::uint64_t) {
            if (++sleeps == 3) {
                t.app.values().CLIPBOARD_READ_IN_PROGRESS = false;
            }
        });
        ASSERT_TRUE(paste_clip(t.app, ClipPayload::text("clip"), false).has_value());
        EXPECT_EQ(t.pasteboard.text(), "user");
    }
    {
        SCOPED_TRACE("restore refused");
        TestApp t;
        t.grant_everything();
        t.pasteboard.copy_text("user");
        // Writes are refused from the first posted key on, so the restore's clear and write are
        // attempted and refused, yet the paste still succeeds.
        t.keyboard.set_post_hook([&t](const PostedKeyEvent&) { t.pasteboard.refuse_writes(true); });
        ASSERT_TRUE(paste_clip(t.app, ClipPayload::text("clip"), false).has_value());
        EXPECT_EQ(t.pasteboard.writes(), (std::vector<std::string>{"clear", "string", "clear", "string"}));
    }
}

TEST(PasteClip, PassThroughDeadlineIsNeverLowered) {
    TestApp t;
    t.grant_everything();
    const std::uint64_t later = t.clock.current_time_ms() + 5000;
    // A deadline already later than start + 900 is kept as it is.
    t.app.values().SYNTHETIC_KEYS_UNTIL_MS = later;
    ASSERT_TRUE(paste_clip(t.app, ClipPayload::text("clip"), false).has_value());
    EXPECT_EQ(t.app.values().SYNTHETIC_KEYS_UNTIL_MS, later);
}

} // namespace
} // namespace brindle
