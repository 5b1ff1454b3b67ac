/*
 * Tests how snapshots are built, serialized and emitted. snapshot_json builds a snapshot from the
 * state record and serializes it, and the JSON tests check its exact bytes, a parse round trip,
 * and a snapshot kept while the history changes. Later tests check that enhanced cycling needs
 * both keyboard watcher readiness and input monitoring. They also check that publish_snapshot sets
 * the tray tooltip before the event, that the fake shell copies a reused payload buffer, and that
 * long unescaped texts and data URLs reach the shell as shared pieces.
 */
#include "lib/history/history.hpp"
#include "lib/history/snapshot.hpp"
#include "lib/window/tray_status.hpp"

#include "support/test_app.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace brindle {
namespace {

using testing::TestApp;

// Build and serialize run inside one with_state call, so both steps read the same state record.
std::string snapshot_json(TestApp& t) {
    return t.with_state([&](StateRecord& s) { return serialize_snapshot(build_snapshot(t.app, s)); });
}

// The fingerprint is taken first because the payload is moved into save_clip on the next line.
void save(StateRecord& s, ClipPayload payload, std::uint64_t at_ms, const char* status) {
    ClipFingerprint fp = fingerprint_clip(payload);
    save_clip(s, std::move(payload), std::move(fp), at_ms, status);
}

// The JSON is compared whole, so any change to key order, a default value or null handling breaks
// this test.
TEST(SnapshotJson, FreshStateByteForByte) {
    TestApp t;
    EXPECT_EQ(
        snapshot_json(t),
        R"({"history":[],"currentIndex":null,"sessionActive":false,"shortcutLabels":["Shift+Cmd+V"],)"
        R"("lastStatus":"Watching clipboard text and images.","lastError":null,"accessibilityTrusted":true,)"
        R"("replaceWindowMs":4500,"historyLimit":20,"watched":false,"inputMonitoringTrusted":false,)"
        R"("keyboardWatcherReady":false,"keyboardWatcherError":null,"enhancedCycleEnabled":false,)"
        R"("updateAvailable":false,"imageHistoryEnabled":false,"confirmPasteEnabled":false})");
}

TEST(SnapshotJson, TextAndImageClipsByteForByte) {
    TestApp t;
    t.grant_everything();
    {
        // The error is written under its own lock, and its embedded quotes check that the
        // keyboardWatcherError field is escaped.
        std::lock_guard guard(t.app.values().keyboard_watcher_error_lock);
        t.app.values().KEYBOARD_WATCHER_ERROR = "Tap \"lost\".";
    }
    t.with_state([](StateRecord& s) {
        // The text is 16 bytes long (two spaces, Say, a space, "hi" with its quotes, a newline, a
        // tab, now and a space), which matches "size":16. Its preview is trimmed and collapsed to
        // "Say \"hi\" now".
        save(s, ClipPayload::text("  Say \"hi\"\n\tnow "), 1'700'000'000'123, "Copied text saved.");
        // Four image bytes give "size":4 and an 8-character padded base64 data URL. Ids follow
        // save order (clip-1, clip-2), while history is listed newest first.
        save(s, ClipPayload::image({0x89, 'P', 'N', 'G'}, ImageFormat::Png), 1'700'000'000'456,
             "Copied image saved.");
        s.watched = true;
        s.session_active = true;
        s.current_index = 1;
        s.image_history_enabled = true;
        s.update_available = true;
        s.last_error = "Earlier.";
    });
    EXPECT_EQ(
        snapshot_json(t),
        R"({"history":[)"
        R"({"id":"clip-2","kind":"image","text":null,"preview":"Image - PNG","copiedAt":1700000000456,)"
        R"("size":4,"mimeType":"image/png","imagePreviewDataUrl":"data:image/png;base64,iVBORw=="},)"
        R"({"id":"clip-1","kind":"text","text":"  Say \"hi\"\n\tnow ","preview":"Say \"hi\" now",)"
        R"("copiedAt":1700000000123,"size":16,"mimeType":"text/plain","imagePreviewDataUrl":null}],)"
        R"("currentIndex":1,"sessionActive":true,"shortcutLabels":["Shift+Cmd+V"],)"
        R"("lastStatus":"Copied image saved.","lastError":"Earlier.","accessibilityTrusted":true,)"
        R"("replaceWindowMs":4500,"historyLimit":20,"watched":true,"inputMonitoringTrusted":true,)"
        R"("keyboardWatcherReady":true,"keyboardWatcherError":"Tap \"lost\".","enhancedCycleEnabled":true,)"
        R"("updateAvailable":true,"imageHistoryEnabled":true,"confirmPasteEnabled":false})");
}

TEST(SnapshotJson, HardTextsSurviveSerialiseThenParse) {
    std::string text = "quote \" backslash \\ slash / ";
    // Every control character from 0 through 0x1F is appended, including NUL, which std::string
    // keeps as an ordinary byte.
    for (char c = 0; c < 0x20; ++c) {
        text.push_back(c);
    }
    // DEL, the line and paragraph separators, and two characters outside the Basic Multilingual
    // Plane test escaping beyond the control range.
    text += "\x7F line\u2028para\u2029 emoji \U0001F600 math \U0001D49C end";
    TestApp t;
    t.with_state([&](StateRecord& s) { save(s, ClipPayload::text(text), 1, "Copied text saved."); });
    const nlohmann::json json = nlohmann::json::parse(snapshot_json(t));
    EXPECT_EQ(json["history"][0]["text"].get<std::string>(), text);
    EXPECT_EQ(json["history"][0]["preview"].get<std::string>(), text_preview(text));
    // size counts UTF-8 bytes, not characters, so it equals text.size().
    EXPECT_EQ(json["history"][0]["size"].get<std::uint64_t>(), text.size());
}

TEST(SnapshotJson, StaysIntactAfterTheHistoryChanges) {
    TestApp t;
    Snapshot snapshot = t.with_state([&](StateRecord& s) {
        save(s, ClipPayload::text("kept"), 1, "Copied text saved.");
        save(s, ClipPayload::image(std::vector<std::uint8_t>(3000, 7), ImageFormat::Tiff), 2,
             "Copied image saved.");
        return build_snapshot(t.app, s);
    });
    const std::string before = serialize_snapshot(snapshot);
    t.with_state([](StateRecord& s) {
        s.history.clear();
        save(s, ClipPayload::text("other"), 3, "Copied text saved.");
    });
    // The snapshot owns or shares its entry data, so clearing the history and saving a new clip
    // must leave its serialization unchanged.
    EXPECT_EQ(serialize_snapshot(snapshot), before);
}

} // namespace
} // namespace brindle

namespace brindle {
namespace {

TEST(BuildSnapshot, EnhancedCycleNeedsBothTheWatcherAndInputMonitoring) {
    static const struct {
        bool ready;
        bool input_monitoring;
        bool enhanced;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "ready " << c.ready << ", input monitoring " << c.input_monitoring);
        TestApp t;
        t.app.values().KEYBOARD_WATCHER_READY = c.ready;
        t.app.values().INPUT_MONITORING_TRUSTED = c.input_monitoring;
        const Snapshot snapshot = t.with_state([&](StateRecord& s) { return build_snapshot(t.app, s); });
        EXPECT_EQ(snapshot.enhanced_cycle_enabled, c.enhanced);
    }
}

void build_tray_icon(TestApp& t) {
    TrayIconConfig config;
    // The id must equal TRAY_ICON_ID so that publish_snapshot's tooltip update finds this icon
    // ("varrow-main").
    config.id = std::string(TRAY_ICON_ID);
    ASSERT_TRUE(t.shell.build_tray_icon(std::move(config)));
}

TEST(EmitSnapshot, RefreshesTheTrayBeforeTheEventAndDropsAFailedDeliverySilently) {
    for (const bool delivery_fails : {false, true}) {
        SCOPED_TRACE(delivery_fails ? "delivery fails" : "delivered");
        TestApp t;
        build_tray_icon(t);
        if (delivery_fails) {
            t.shell.fail("emit_app_event");
        }
        // Clearing the recorded calls leaves only those made by publish_snapshot for the order
        // checks below.
        t.shell.clear_calls();
        ::testing::internal::CaptureStderr();
        publish_snapshot(t.app);
        // Empty stderr shows that a failed delivery is dropped without logging.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

        const auto calls = t.shell.calls();
        const auto tooltip = std::ranges::find_if(
            calls, [](const std::string& c) { return c.starts_with("set_tray_tooltip varrow-main"); });
        const auto event = std::ranges::find(calls, "emit_app_event brindle://snapshot");
        ASSERT_NE(tooltip, calls.end());
        ASSERT_NE(event, calls.end());
        // Comparing iterators into the same call list checks that the tooltip call came first.
        EXPECT_LT(tooltip, event);
        EXPECT_EQ(t.shell.events_named(SNAPSHOT_EVENT).size(), delivery_fails ? 0u : 1u);
    }
}

TEST(EmitSnapshot, TheShellKeepsACopyOfAPayloadThatTheNextEmitOverwrites) {
    // The payload is a view into a buffer that the next emit reuses, so the shell copies it before
    // emit_app_event returns; a shell that queued the view would deliver the second snapshot twice.
    TestApp t;
    const auto emit_with_status = [&](const char* status) {
        const Snapshot snapshot = t.with_state([&](StateRecord& s) {
            s.last_status = status;
            return build_snapshot(t.app, s);
        });
        emit_snapshot(t.app, snapshot);
        return serialize_snapshot(snapshot);
    };
    const std::string first = emit_with_status("first");
    const std::string second = emit_with_status("other");

    const auto events = t.shell.events_named(SNAPSHOT_EVENT);
    ASSERT_EQ(events.size(), 2u);
    // Equal sources show that the emitter reused one buffer, so each recorded payload is correct
    // only if the shell copied it.
    EXPECT_EQ(events[0].source, events[1].source) << "both payloads were handed over in the same buffer";
    EXPECT_EQ(events[0].payload, first);
    EXPECT_EQ(events[1].payload, second);
}

TEST(EmitSnapshot, LongSharedTextsGoToTheShellByReferenceInAnUnchangedPayload) {
    // Data URLs and long texts that need no escaping are the entries' own shared texts: the shell gets
    // them as pieces, not copied into the JSON. A text that needs escapes, or a short one, is written out.
    TestApp t;
    const std::string long_clean(5000, 'x');
    const std::string long_quoted = std::string(5000, 'y') + "\"";
    const Snapshot snapshot = t.with_state([&](StateRecord& s) {
        s.image_history_enabled = true;
        save(s, ClipPayload::image(std::vector<std::uint8_t>(6000, 9), ImageFormat::Png), 1,
             "Copied image saved.");
        save(s, ClipPayload::text(long_clean), 2, "Copied text saved.");
        save(s, ClipPayload::text(long_quoted), 3, "Copied text saved.");
        save(s, ClipPayload::image({0x89, 'P', 'N', 'G'}, ImageFormat::Png), 4, "Copied image saved.");
        return build_snapshot(t.app, s);
    });
    emit_snapshot(t.app, snapshot);

    const auto events = t.shell.events_named(SNAPSHOT_EVENT);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].payload, serialize_snapshot(snapshot));
    ASSERT_EQ(snapshot.history.size(), 4U);
    // Newest first: the short image, the quoted text, the clean text, the large image.
    const std::vector<std::shared_ptr<const std::string>> expected = {
        *snapshot.history[2].text, *snapshot.history[3].image_preview_data_url};
    ASSERT_EQ(events[0].shared.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Comparing raw pointers proves the shell holds the entry's own string object rather than
        // a copy with equal contents.
        EXPECT_EQ(events[0].shared[i].get(), expected[i].get()) << "shared text " << i << " was copied";
    }
}

} // namespace
} // namespace brindle
