#include "lib/history/sessions.hpp"
#include "support/command_runner.hpp"
#include "support/sample_history.hpp"

#include <gtest/gtest.h>

namespace brindle::testing {
namespace {

using Index = std::optional<std::uint64_t>;
// History c0..c3 (ids clip-1..clip-4) with the given session and indices, the overlay showing.
void prepare(TestApp& test, Session session, Index current, Index resume, std::string_view kinds = "tttt") {
    start_session(test, kinds, session);
    test.with_state([&](StateRecord& state) {
        state.current_index = current;
        state.resume_index = resume;
    });
}

TEST(RemoveHistoryItem, KeepsTheSessionPositionsConsistent) {
    static const struct {
        Session session;
        Index current, resume;
        std::uint64_t removed;
        Index want_current, want_resume;
    } cases[] = {
        {Session::Cycle, 2, {}, 2, {}, 2},   // the next step continues with c3, now at index 2
        {Session::Cycle, 3, {}, 3, {}, 2},   // the new last clip
        {Session::Cycle, 2, {}, 0, 1, {}},   // moves up with its clip
        {Session::Cycle, 2, {}, 3, 2, {}},   // a later clip leaves it alone
        {Session::Cycle, {}, 2, 0, {}, 1},   // resume moves up with its clip
        {Session::Cycle, {}, 2, 2, {}, 2},   // the clip now at 2 is the next one
        {Session::Cycle, {}, 2, 3, {}, 2},   //
        {Session::Cycle, {}, {}, 0, {}, 0},  // resume becomes present
        {Session::Cycle, {}, 3, 1, {}, 2},   //
        {Session::None, 2, {}, 2, 2, {}},    // now names c3
        {Session::None, 3, {}, 3, 2, {}},    // past the end: the last clip
        {Session::None, 3, {}, 0, 2, {}},    //
        {Session::None, 1, 3, 2, 1, 3},      // resume untouched outside a session
        {Session::Confirm, 1, {}, 1, {}, 1}, // the selected clip went
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "session " << static_cast<int>(c.session) << " current " << c.current.value_or(99)
                     << " resume " << c.resume.value_or(99) << " removed " << c.removed);
        TestApp test;
        prepare(test, c.session, c.current, c.resume);
        const std::string id = "clip-" + std::to_string(c.removed + 1);
        const auto snapshot = run_command(test, "remove_history_item", R"({"id":")" + id + "\"}").json();
        ASSERT_EQ(snapshot["history"].size(), 3u);
        EXPECT_EQ(snapshot["lastStatus"], "Clipboard item removed.");
        test.with_state([&](StateRecord& state) {
            EXPECT_EQ(state.current_index, c.want_current);
            EXPECT_EQ(state.resume_index, c.want_resume);
            EXPECT_EQ(state.session_active, c.session != Session::None);
            for (const auto& clip : state.history) {
                EXPECT_NE(clip.entry.id, id);
            }
        });
    }
}

TEST(RemoveHistoryItem, RedrawsTheOverlayInPlaceWhileASessionGoesOn) {
    TestApp test;
    prepare(test, Session::Cycle, 2, {});
    test.shell.run_on_main_sync([&] { (void)test.shell.show_window(WindowHandle{"overlay"}); });
    const std::uint64_t before = overlay_generation(test);
    run_command(test, "remove_history_item", R"({"id":"clip-1"})");

    const auto overlays = test.shell.events_named("brindle://cycle-overlay");
    ASSERT_EQ(overlays.size(), 1u);
    const auto payload = nlohmann::json::parse(overlays[0].payload);
    EXPECT_EQ(payload["sequence"], before + 1);
    EXPECT_EQ(payload["items"][0]["id"], "clip-3"); // c2, now at index 1, still current
    EXPECT_TRUE(test.shell.window("overlay").visible);
    // Redrawn where it stands: the window was not moved.
    EXPECT_FALSE(test.shell.window("overlay").position.has_value());
    // The snapshot is published before the overlay is redrawn.
    const auto events = test.shell.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "brindle://snapshot");
}

TEST(RemoveHistoryItem, TheConfirmSelectionGoneLeavesTheOverlayAlone) {
    TestApp test;
    prepare(test, Session::Confirm, 1, {});
    const std::uint64_t before = overlay_generation(test);
    run_command(test, "remove_history_item", R"({"id":"clip-2"})");
    // The sequence is used up although there is nothing to show; no hide either.
    EXPECT_EQ(overlay_generation(test), before + 1);
    EXPECT_TRUE(test.shell.events_named("brindle://cycle-overlay").empty());
    EXPECT_TRUE(test.app.values().OVERLAY_VISIBLE.load());
    EXPECT_TRUE(test.app.values().SESSION_ACTIVE.load());
}

TEST(RemoveHistoryItem, RemovingTheLastClipEndsTheSessionAndHidesTheOverlay) {
    TestApp test;
    prepare(test, Session::Cycle, 0, {}, "t");
    const auto snapshot = run_command(test, "remove_history_item", R"({"id":"clip-1"})").json();
    EXPECT_TRUE(snapshot["history"].empty());
    EXPECT_FALSE(snapshot["sessionActive"]);
    EXPECT_EQ(snapshot["lastStatus"], "Clipboard item removed.");
    EXPECT_FALSE(test.app.values().SESSION_ACTIVE.load());
    EXPECT_EQ(test.app.values().HOLD_MODIFIERS.load(), 0u);
    EXPECT_FALSE(test.app.values().OVERLAY_VISIBLE.load());
    EXPECT_TRUE(test.shell.events_named("brindle://cycle-overlay").empty());
}

TEST(RemoveHistoryItem, AnUnknownIdChangesNothingButStillPublishes) {
    TestApp test;
    prepare(test, Session::Cycle, 1, {});
    test.with_state([](StateRecord& state) {
        state.last_status = "Inserted text item 2.";
        state.last_error = "kept";
    });
    const std::uint64_t before = overlay_generation(test);
    for (const char* id : {"clip-9", "CLIP-1", "clip-1 ", ""}) {
        const auto snapshot =
            run_command(test, "remove_history_item", std::string(R"({"id":")") + id + "\"}").json();
        EXPECT_EQ(snapshot["history"].size(), 4u);
        EXPECT_EQ(snapshot["lastStatus"], "Inserted text item 2.");
        EXPECT_EQ(snapshot["lastError"], "kept");
        EXPECT_EQ(snapshot["currentIndex"], 1);
    }
    EXPECT_EQ(overlay_generation(test), before); // neither redrawn nor hidden
    EXPECT_EQ(test.shell.events_named("brindle://snapshot").size(), 4u);

    // With an empty history the overlay is hidden all the same.
    TestApp empty;
    empty.app.values().OVERLAY_VISIBLE = true;
    run_command(empty, "remove_history_item", R"({"id":"clip-1"})");
    EXPECT_FALSE(empty.app.values().OVERLAY_VISIBLE.load());
    EXPECT_EQ(empty.shell.events_named("brindle://snapshot").size(), 1u);
}

TEST(ClearHistory, EndsAnySessionWithoutKeepingItAndHidesTheOverlay) {
    TestApp test;
    prepare(test, Session::Cycle, 2, {});
    test.with_state([](StateRecord& state) { state.next_clip_number = 8; });
    const std::uint64_t before = overlay_generation(test);
    const auto snapshot = run_command(test, "clear_history").json();
    EXPECT_TRUE(snapshot["history"].empty());
    EXPECT_FALSE(snapshot["sessionActive"]);
    EXPECT_EQ(snapshot["lastStatus"], "Clipboard history cleared.");
    EXPECT_TRUE(snapshot["lastError"].is_null());
    EXPECT_GT(overlay_generation(test), before);
    EXPECT_FALSE(test.app.values().OVERLAY_VISIBLE.load());
    test.with_state([](StateRecord& state) {
        EXPECT_TRUE(state.session_fingerprints.empty());
        EXPECT_FALSE(state.expected_fingerprint.has_value());
        EXPECT_EQ(state.next_clip_number, 8u); // ids go on counting
    });
    // An empty history without a session is cleared, published and hidden all the same.
    run_command(test, "clear_history");
    EXPECT_EQ(test.shell.events_named("brindle://snapshot").size(), 2u);
}

} // namespace
} // namespace brindle::testing
