#include "lib/history/sessions.hpp"
#include "support/command_runner.hpp"
#include "support/sample_history.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace brindle::testing {
namespace {

// Sets the image history flag before the session starts, so the first selection already follows
// it: with the flag off, "itit" starts on index 1.
void start_session(TestApp& test, std::string_view kinds, Session session, bool image_history) {
    test.with_state([&](StateRecord& state) { state.image_history_enabled = image_history; });
    start_session(test, kinds, session);
}

TEST(SettingsCommands, StoreTheFlagAndPublishEvenWhenItIsUnchanged) {
    static const struct {
        const char* command;
        const char* key;
        const char* member;
    } cases[] = {
        {"set_update_available", "available", "updateAvailable"},
        {"set_image_history_enabled", "enabled", "imageHistoryEnabled"},
        {"set_confirm_paste_enabled", "enabled", "confirmPasteEnabled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        TestApp test;
        // Each value is sent twice in a row, so the four published snapshots show that an
        // unchanged flag is still stored and published.
        for (const bool value : {true, true, false, false}) {
            const auto outcome = run_command(
                test, c.command, std::string("{\"") + c.key + "\":" + (value ? "true" : "false") + "}");
            EXPECT_EQ(outcome.json()[c.member], value);
        }
        const auto published = test.shell.events_named("brindle://snapshot");
        ASSERT_EQ(published.size(), 4u);
        EXPECT_EQ(nlohmann::json::parse(published.back().payload)[c.member], false);
        EXPECT_EQ(overlay_generation(test), 0u); // no session: no overlay work
    }
}

TEST(SetImageHistoryEnabled, OffMovesAConfirmSelectionFromAnImageToTheFirstTextClip) {
    TestApp test;
    start_session(test, "iitt", Session::Confirm, true); // selects index 0, an image
    const auto snapshot = run_command(test, "set_image_history_enabled", R"({"enabled":false})").json();
    // The index counts over the whole history, while the overlay's total below counts only the two
    // text clips, the first of which has the id clip-3.
    EXPECT_EQ(snapshot["currentIndex"], 2);
    EXPECT_TRUE(snapshot["sessionActive"]);
    const auto overlays = test.shell.events_named("brindle://cycle-overlay");
    ASSERT_EQ(overlays.size(), 1u);
    const auto payload = nlohmann::json::parse(overlays[0].payload);
    // The overlay event carries the current overlay generation as its sequence.
    EXPECT_EQ(payload["sequence"], overlay_generation(test));
    EXPECT_EQ(payload["total"], 2); // the text clips only
    EXPECT_EQ(payload["items"][0]["id"], "clip-3");
    EXPECT_FALSE(test.shell.window("overlay").position.has_value()); // redrawn in place
}

TEST(SetImageHistoryEnabled, OnKeepsTheSelectionAndRebuildsTheOverlayWithImages) {
    TestApp test;
    start_session(test, "itit", Session::Confirm, false); // selects index 1, the first text
    // Turning images back on keeps index 1 selected and redraws the overlay with all four clips.
    run_command(test, "set_image_history_enabled", R"({"enabled":true})");
    test.with_state([](StateRecord& state) { EXPECT_EQ(state.current_index, 1u); });
    const auto overlays = test.shell.events_named("brindle://cycle-overlay");
    ASSERT_EQ(overlays.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(overlays[0].payload)["total"], 4);
}

TEST(SetImageHistoryEnabled, OffCancelsAConfirmSessionOverImagesOnly) {
    TestApp test;
    start_session(test, "ii", Session::Confirm, true);
    const auto snapshot = run_command(test, "set_image_history_enabled", R"({"enabled":false})").json();
    EXPECT_FALSE(snapshot["sessionActive"]);
    EXPECT_EQ(snapshot["lastStatus"], "Paste selection cancelled.");
    EXPECT_TRUE(snapshot["lastError"].is_null());
    EXPECT_EQ(snapshot["history"].size(), 2u); // no image is removed
    // The overlay is hidden and Confirm is cleared without any cycle-overlay event being sent.
    EXPECT_FALSE(test.app.values().OVERLAY_VISIBLE.load());
    EXPECT_FALSE(test.app.values().CONFIRM_ACTIVE.load());
    EXPECT_TRUE(test.shell.events_named("brindle://cycle-overlay").empty());
}

TEST(SettingsCommands, PublishBeforeAnyOverlayWork) {
    // The page learns the new state first; the overlay is redrawn or hidden only afterwards.
    static const struct {
        const char* name;
        const char* command;
        const char* kinds;
        bool image_history;
    } cases[] = {
        {"image history off redraws the picker", "set_image_history_enabled", "iitt", true},
        {"image history off cancels a picker over images", "set_image_history_enabled", "ii", true},
        {"Confirm Paste off cancels the picker", "set_confirm_paste_enabled", "tt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp test;
        start_session(test, c.kinds, Session::Confirm, c.image_history);
        // Calls made while starting the session are cleared, so only the command's own calls are
        // ordered.
        test.shell.clear_calls();
        ASSERT_TRUE(run_command(test, c.command, R"({"enabled":false})").ok());
        const auto calls = test.shell.calls();
        const auto publish = std::ranges::find(calls, "emit_app_event brindle://snapshot");
        const auto overlay_work = std::ranges::find(calls, "run_on_main_thread");
        ASSERT_NE(publish, calls.end());
        ASSERT_NE(overlay_work, calls.end());
        // Comparing iterators compares positions: the first snapshot emit must come before the
        // first main-thread run.
        EXPECT_LT(publish, overlay_work);
    }
}

TEST(SettingsCommands, LeaveACycleSessionAlone) {
    for (const char* args : {R"({"enabled":false})", R"({"enabled":true})"}) {
        for (const char* command : {"set_image_history_enabled", "set_confirm_paste_enabled"}) {
            SCOPED_TRACE(std::string(command) + args);
            TestApp test;
            // A cycle session on "itit" with images on stays at index 0 whichever command or value
            // is sent, with no overlay generation and the overlay still shown.
            start_session(test, "itit", Session::Cycle, true);
            const auto snapshot = run_command(test, command, args).json();
            EXPECT_TRUE(snapshot["sessionActive"]);
            EXPECT_EQ(snapshot["currentIndex"], 0);
            EXPECT_EQ(overlay_generation(test), 0u);
            EXPECT_TRUE(test.app.values().OVERLAY_VISIBLE.load());
            EXPECT_TRUE(test.app.values().SESSION_ACTIVE.load());
        }
    }
}

TEST(SetConfirmPasteEnabled, OffCancelsARunningConfirmSessionAndHidesTheOverlay) {
    TestApp test;
    start_session(test, "tt", Session::Confirm, false);
    const auto snapshot = run_command(test, "set_confirm_paste_enabled", R"({"enabled":false})").json();
    EXPECT_FALSE(snapshot["sessionActive"]);
    EXPECT_EQ(snapshot["lastStatus"], "Paste selection cancelled.");
    EXPECT_FALSE(test.app.values().OVERLAY_VISIBLE.load());
    // A raised overlay generation shows that hiding the overlay was requested.
    EXPECT_GT(overlay_generation(test), 0u);
    test.with_state(
        [](StateRecord& state) { EXPECT_EQ(state.history[0].entry.id, "clip-1"); }); // nothing kept

    // Without a Confirm Paste session: no status change, no overlay request.
    TestApp idle;
    // A status set beforehand, to show that turning Confirm Paste off without a session leaves it
    // as it was.
    idle.with_state([](StateRecord& state) { state.last_status = "Inserted text item 1."; });
    EXPECT_EQ(run_command(idle, "set_confirm_paste_enabled", R"({"enabled":false})").json()["lastStatus"],
              "Inserted text item 1.");
    EXPECT_EQ(overlay_generation(idle), 0u);

    // On during a Confirm Paste session: the session goes on.
    TestApp on;
    start_session(on, "tt", Session::Confirm, false);
    EXPECT_TRUE(run_command(on, "set_confirm_paste_enabled", R"({"enabled":true})").json()["sessionActive"]);
    EXPECT_TRUE(on.app.values().CONFIRM_ACTIVE.load());
}

} // namespace
} // namespace brindle::testing
