/*
 * Drives poll_clipboard and the two wait functions through Watcher, a TestApp with permissions
 * granted and helpers for copying, polling and reading the shared StateRecord. A poll checks the
 * permission gate and the change count, then filters what it reads. The filters are the last
 * fingerprint seen, the active session's fingerprints, unexpired suppressed writes, blank text and
 * the image history setting. Content that passes goes to the front of the history, and each save
 * publishes one SNAPSHOT_EVENT, which snapshots() counts.
 */
#include "lib/history/clipboard_watcher.hpp"

#include "lib/history/snapshot.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brindle {
namespace {

using testing::TestApp;

// Every poll reads on a real worker thread, hence the ...Threads suite names.
struct Watcher : TestApp {
    Watcher() { grant_everything(); }

    void copy(const std::string& text) { pasteboard.copy_text(text); }
    void copy_png(std::vector<std::uint8_t> bytes) {
        pasteboard.copy_data(PasteboardType::Png, std::move(bytes));
    }
    void poll() { poll_clipboard(app); }
    // The same fingerprint a poll computes for copied text, so a state entry built from it matches
    // that copy.
    static ClipFingerprint fp(const std::string& text) { return fingerprint_clip(ClipPayload::text(text)); }

    std::vector<std::string> previews() {
        return with_state([](StateRecord& s) {
            std::vector<std::string> out;
            for (const StoredClip& clip : s.history) {
                out.push_back(clip.entry.preview);
            }
            return out;
        });
    }
    std::size_t snapshots() { return shell.events_named(SNAPSHOT_EVENT).size(); }
    // The table expects this false only after a blank text or while the gate stays closed.
    bool watched() {
        return with_state([](StateRecord& s) { return s.watched; });
    }
};

TEST(ClipboardWatcherThreads, FiltersAsATable) {
    static const struct {
        const char* name;
        void (*scenario)(Watcher&);
        std::vector<std::string> history; // previews, newest first
        std::size_t snapshots;
        bool watched;
    } cases[] = {
        {"a new text is saved",
         [](Watcher& w) {
             w.copy("one");
             w.poll();
         },
         {"one"},
         1,
         true},
        {"an unchanged count reads nothing",
         [](Watcher& w) {
             w.copy("one");
             w.poll();
             // Forget everything the filters could use: only the change count can stop a second save.
             w.with_state([](StateRecord& s) {
                 s.history.clear();
                 s.last_seen_fingerprint.reset();
             });
             w.poll();
         },
         {},
         1,
         true},
        {"the same text twice is saved once",
         [](Watcher& w) {
             w.copy("same");
             w.poll();
             w.copy("same");
             w.poll();
         },
         {"same"},
         1,
         true},
        {"A, B, A saves A again at the front",
         [](Watcher& w) {
             // A repeat is filtered only against the last content seen, so A after B is saved
             // again. The history holds it once, at the front, while all three saves publish a
             // snapshot.
             for (const char* text : {"A", "B", "A"}) {
                 w.copy(text);
                 w.poll();
             }
         },
         {"A", "B"},
         3,
         true},
        {"the running session's own pastes are skipped",
         [](Watcher& w) {
             w.with_state([](StateRecord& s) {
                 s.session_active = true;
                 s.session_fingerprints = {Watcher::fp("pasted")};
             });
             w.copy("pasted");
             w.poll();
         },
         {},
         0,
         true},
        {"session fingerprints do not count once the session ended",
         [](Watcher& w) {
             // Without session_active the session fingerprints are ignored.
             w.with_state([](StateRecord& s) { s.session_fingerprints = {Watcher::fp("pasted")}; });
             w.copy("pasted");
             w.poll();
         },
         {"pasted"},
         1,
         true},
        {"a suppressed write is skipped up to and including its expiry time",
         [](Watcher& w) {
             const std::uint64_t now = w.clock.current_time_ms();
             w.with_state([&](StateRecord& s) {
                 s.suppressed_writes = {{Watcher::fp("restored"), now + 1500}};
             });
             // The clock now equals the expiry set 1500 ms earlier, and the entry still applies.
             w.clock.advance(1500);
             w.copy("restored");
             w.poll();
         },
         {},
         0,
         true},
        {"a suppressed write no longer counts after it expired",
         [](Watcher& w) {
             const std::uint64_t now = w.clock.current_time_ms();
             w.with_state([&](StateRecord& s) {
                 s.suppressed_writes = {{Watcher::fp("restored"), now + 1500}};
             });
             // One millisecond past its expiry the entry no longer applies.
             w.clock.advance(1501);
             w.copy("restored");
             w.poll();
         },
         {"restored"},
         1,
         true},
        {"a suppressed content still counts as seen once its suppression expired",
         [](Watcher& w) {
             const std::uint64_t now = w.clock.current_time_ms();
             // The first poll falls exactly on the expiry, so it is suppressed, yet its
             // fingerprint becomes the last seen; a millisecond later the same text is a repeat.
             w.with_state([&](StateRecord& s) { s.suppressed_writes = {{Watcher::fp("restored"), now}}; });
             w.copy("restored");
             w.poll();
             w.clock.advance(1);
             w.copy("restored"); // the same content again, now unsuppressed: a repeat
             w.poll();
         },
         {},
         0,
         true},
        {"the session's own paste does not count as seen",
         [](Watcher& w) {
             w.with_state([](StateRecord& s) {
                 s.session_active = true;
                 s.session_fingerprints = {Watcher::fp("pasted")};
             });
             w.copy("pasted");
             w.poll();
             // A skipped session paste is not stored as last seen, so the same text after the
             // session is saved.
             w.with_state([](StateRecord& s) { s.session_active = false; });
             w.copy("pasted"); // copied again by the user after the session ended
             w.poll();
         },
         {"pasted"},
         1,
         true},
        {"an image is skipped while image history is off, and not retried once on",
         [](Watcher& w) {
             w.copy_png({1, 2, 3});
             w.poll();
             w.with_state([](StateRecord& s) { s.image_history_enabled = true; });
             // The change count did not move, so this poll reads nothing and the image stays
             // unsaved.
             w.poll();
         },
         {},
         0,
         true},
        {"an image is saved with image history on",
         [](Watcher& w) {
             w.with_state([](StateRecord& s) { s.image_history_enabled = true; });
             w.copy_png({1, 2, 3});
             w.poll();
         },
         {"Image - PNG"},
         1,
         true},
        {"a text offered at the limit whose last byte is invalid is saved",
         [](Watcher& w) {
             // 262143 letters plus one invalid byte is an offer of exactly 262144 bytes; the
             // preview keeps the first 96 characters and adds three dots.
             w.copy(std::string(262'143, 'a') + "\xFF");
             w.poll();
         },
         {std::string(96, 'a') + "..."},
         1,
         true},
        {"a blank text changes nothing",
         [](Watcher& w) {
             w.copy(" \n\t\u3000 ");
             w.poll();
         },
         {},
         0,
         false},
        {"a copy made while Accessibility is missing is never imported; the next copy is",
         [](Watcher& w) {
             w.accessibility.trusted = false;
             w.copy("while closed");
             w.poll();
             w.accessibility.trusted = true;
             // With trust back but no new copy, this poll still imports nothing.
             w.poll();
             w.copy("after opening");
             w.poll();
         },
         {"after opening"},
         1,
         true},
        {"the gate needs the keyboard watcher and Input Monitoring too",
         [](Watcher& w) {
             // Closing either the keyboard watcher or Input Monitoring keeps a copy out.
             w.app.values().KEYBOARD_WATCHER_READY = false;
             w.copy("one");
             w.poll();
             w.app.values().KEYBOARD_WATCHER_READY = true;
             w.app.values().INPUT_MONITORING_TRUSTED = false;
             w.copy("two");
             w.poll();
         },
         {},
         0,
         false},
        {"a negative change count reads at every poll",
         [](Watcher& w) {
             w.copy("first");
             // With a negative change count each poll reads, and LAST_CHANGE_COUNT keeps 0.
             w.pasteboard.set_change_count(-1);
             w.poll();
             w.copy("second");
             w.pasteboard.set_change_count(-1);
             w.poll();
             EXPECT_EQ(w.app.values().LAST_CHANGE_COUNT.load(), 0) << "a negative count is never stored";
         },
         {"second", "first"},
         2,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watcher w;
        c.scenario(w);
        EXPECT_EQ(w.previews(), c.history);
        EXPECT_EQ(w.snapshots(), c.snapshots);
        EXPECT_EQ(w.watched(), c.watched);
    }
}

// A poll drops entries that expired before now but keeps one expiring exactly now; b and d keep
// their order, and the fresh copy matches neither.
TEST(ClipboardWatcherThreads, PrunesExpiredSuppressedWritesAndKeepsTheRestInOrder) {
    Watcher w;
    const std::uint64_t now = w.clock.current_time_ms();
    w.with_state([&](StateRecord& s) {
        s.suppressed_writes = {{Watcher::fp("a"), now - 1},
                               {Watcher::fp("b"), now},
                               {Watcher::fp("c"), now - 5},
                               {Watcher::fp("d"), now + 10}};
    });
    w.copy("fresh");
    w.poll();
    w.with_state([&](StateRecord& s) {
        ASSERT_EQ(s.suppressed_writes.size(), 2u);
        EXPECT_EQ(s.suppressed_writes[0].fingerprint, Watcher::fp("b"));
        EXPECT_EQ(s.suppressed_writes[1].fingerprint, Watcher::fp("d"));
    });
    EXPECT_EQ(w.previews(), std::vector<std::string>{"fresh"});
}

// Re-saving "older" during a session gives it id clip-3 at the front, not its earlier id. Saving
// ends the session in the state and the shared app values. Every session field clears except
// session_started_at_ms, and SELECTION_STEP returns to 0. The last of three snapshots already
// carries the new history and the ended session.
TEST(ClipboardWatcherThreads, SavingEndsTheRunningSessionAndPublishesTheNewState) {
    Watcher w;
    w.copy("older");
    w.poll();
    w.copy("newer");
    w.poll();
    w.with_state([&](StateRecord& s) {
        s.session_active = true;
        s.session_mode = SessionMode::Cycle;
        s.current_index = 1;
        s.session_started_at_ms = 42;
        s.expected_fingerprint = Watcher::fp("newer");
        s.session_fingerprints = {Watcher::fp("newer")};
    });
    w.app.values().SESSION_ACTIVE = true;
    w.app.values().SELECTION_STEP = 1;

    // "older" is not one of the session's own fingerprints, so it is taken as a fresh copy.
    w.copy("older");
    w.poll();
    w.with_state([&](StateRecord& s) {
        ASSERT_EQ(s.history.size(), 2u);
        EXPECT_EQ(**s.history[0].entry.text, "older");
        EXPECT_EQ(s.history[0].entry.id, "clip-3");
        EXPECT_EQ(s.history[0].entry.copied_at, w.clock.current_time_ms());
        EXPECT_FALSE(s.session_active);
        EXPECT_FALSE(s.session_mode);
        EXPECT_FALSE(s.current_index);
        EXPECT_FALSE(s.expected_fingerprint);
        EXPECT_TRUE(s.session_fingerprints.empty());
        EXPECT_EQ(s.session_started_at_ms, 42u);
        EXPECT_EQ(s.last_status, "Copied text saved.");
    });
    EXPECT_FALSE(w.app.values().SESSION_ACTIVE);
    EXPECT_EQ(w.app.values().SELECTION_STEP, 0);

    const auto events = w.shell.events_named(SNAPSHOT_EVENT);
    ASSERT_EQ(events.size(), 3u);
    const auto json = nlohmann::json::parse(events.back().payload);
    EXPECT_EQ(json["history"][0]["text"], "older");
    EXPECT_EQ(json["sessionActive"], false);
}

TEST(ClipboardWatcherThreads, InvalidUtf8ReachesTheHistoryAsReplacementCharacters) {
    Watcher w;
    // Four replacements: the 0xC3 cut off by a space, 0xFF and 0xFE one each, and the incomplete
    // sequence at the end as one. The snapshot must still parse as JSON.
    w.copy("caf\xC3 \xFF\xFEok \xF0\x9F\x98");
    w.poll();
    const std::string expected = "caf\uFFFD \uFFFD\uFFFDok \uFFFD";
    w.with_state([&](StateRecord& s) {
        ASSERT_EQ(s.history.size(), 1u);
        EXPECT_EQ(**s.history[0].entry.text, expected);
    });
    const auto events = w.shell.events_named(SNAPSHOT_EVENT);
    ASSERT_EQ(events.size(), 1u);
    nlohmann::json json;
    ASSERT_NO_THROW(json = nlohmann::json::parse(events[0].payload));
    EXPECT_EQ(json["history"][0]["text"], expected);
}

// What a password manager copies carries its mark; it is never recorded, and what comes after it is.
TEST(ClipboardWatcherThreads, ASecretIsNotRecorded) {
    Watcher w;
    w.copy("hunter2");
    w.pasteboard.conceal();
    w.poll();
    EXPECT_TRUE(w.previews().empty());
    EXPECT_EQ(w.snapshots(), 0u);
    w.copy("plain");
    w.poll();
    EXPECT_EQ(w.previews(), std::vector<std::string>{"plain"});
}

TEST(ClipboardWatcherThreads, AReadRefusedAsBusyIsTriedAgainAtTheNextPoll) {
    Watcher w;
    w.app.values().CLIPBOARD_READ_IN_PROGRESS = true; // as a stuck worker leaves it
    w.copy("waited");
    // The busy refusal saves nothing and leaves status and error unchanged, so it does not show as
    // a failure.
    w.poll();
    EXPECT_EQ(w.snapshots(), 0u);
    w.with_state([](StateRecord& s) {
        EXPECT_EQ(s.last_status, DEFAULT_STATUS);
        EXPECT_FALSE(s.last_error);
    });
    // The busy refusal looked at nothing, so the content is read once the worker is gone.
    w.app.values().CLIPBOARD_READ_IN_PROGRESS = false;
    w.poll();
    EXPECT_EQ(w.previews(), std::vector<std::string>{"waited"});
}

// wait_for_first_poll sleeps FIRST_POLL_STEP_MS at a time while the gate is closed, stops as soon
// as it opens, and gives up after CLIPBOARD_POLL_MS / FIRST_POLL_STEP_MS sleeps. The hook opens
// the gate after the row's count of sleeps. The first poll then sees the gate as the wait left it.
TEST(ClipboardWatcherThreads, TheFirstPollComesOnceTheGateOpensAndAPeriodAfterStartAtTheLatest) {
    static const struct {
        const char* name;
        int ready_after_sleeps; // the keyboard watcher is ready after this many sleeps; -1: never
        std::size_t sleeps;     // of FIRST_POLL_STEP_MS each
        std::vector<std::string> history;
    } cases[] = {
        {"open at start", 0, 0, {"at start"}},
        {"opens within the period", 3, 3, {"at start"}},
        {"opens on the period's last step", 50, 50, {"at start"}},
        // The content present at start is not imported once the gate opens later.
        {"closed for the whole period", -1, CLIPBOARD_POLL_MS / FIRST_POLL_STEP_MS, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watcher w;
        w.copy("at start");
        w.app.values().KEYBOARD_WATCHER_READY = c.ready_after_sleeps == 0;
        int slept = 0;
        w.clock.set_sleep_hook([&](std::uint64_t) {
            if (++slept == c.ready_after_sleeps) {
                w.app.values().KEYBOARD_WATCHER_READY = true;
            }
        });
        wait_for_first_poll(w.app);
        w.clock.set_sleep_hook({});
        EXPECT_EQ(w.clock.sleeps(), std::vector<std::uint64_t>(c.sleeps, FIRST_POLL_STEP_MS));
        w.poll();
        w.app.values().KEYBOARD_WATCHER_READY = true;
        w.poll();
        EXPECT_EQ(w.previews(), c.history);
    }
}

// With announcements and content already read, the watcher waits for a change up to
// LONGEST_ANNOUNCED_WAIT_MS without sleeping. A busy look left content unread, so the change wait
// is cut to one CLIPBOARD_POLL_MS and a one-period sleep is recorded. Without announcements it
// only sleeps a period.
TEST(ClipboardWatcherThreads, WaitsForAnAnnouncedChangeUnlessALookLeftOneUnread) {
    static const struct {
        const char* name;
        bool announces;
        bool busy; // the look before the wait was refused as busy
        std::vector<std::uint64_t> change_waits;
        std::vector<std::uint64_t> sleeps;
    } cases[] = {
        // Only a new owner can bring something new: the period does not wake the watcher.
        {"announced, nothing unread", true, false, {LONGEST_ANNOUNCED_WAIT_MS}, {}},
        {"announced, a refused look", true, true, {CLIPBOARD_POLL_MS}, {CLIPBOARD_POLL_MS}},
        {"not announced", false, false, {}, {CLIPBOARD_POLL_MS}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watcher w;
        w.pasteboard.set_announces_changes(c.announces);
        w.app.values().CLIPBOARD_READ_IN_PROGRESS = c.busy;
        w.copy("one");
        // The change count the poll saw is handed to the wait.
        const std::int64_t seen = poll_clipboard(w.app);
        wait_for_next_poll(w.app, seen);
        EXPECT_EQ(w.pasteboard.change_waits(), c.change_waits);
        EXPECT_EQ(w.clock.sleeps(), c.sleeps);
    }
}

} // namespace
} // namespace brindle
