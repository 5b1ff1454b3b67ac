/*
 * Checks the session functions that drive clipboard cycling and Confirm Paste on a StateRecord and
 * its ProcessValues mirror. A cycle step either continues the running session, replacing the
 * previous paste, or commits the current clip to the front of history and starts a new session.
 * Resetting, a failed paste and missing permissions end a session without committing it. A Confirm
 * session opens on the first eligible clip and only it can be cancelled. Each test builds its
 * state directly, mostly through start_cycle, and checks both the record and the mirrored flags.
 */
#include "lib/history/sessions.hpp"

#include "support/sample_history.hpp"

#include <gtest/gtest.h>

namespace brindle {
namespace {

using testing::history_ids;
using testing::image_clip;
using testing::text_clip;

// A running cycle session over "a", "b", "c" whose latest step chose `current`.
void start_cycle(StateRecord& state, ProcessValues& values, std::optional<std::uint64_t> current) {
    // Three text clips, so indices 0 to 2 name entries and 3 is past the end; the sample helpers
    // give them the ids clip-a, clip-b and clip-c.
    state.history = {text_clip("a"), text_clip("b"), text_clip("c")};
    state.session_active = true;
    state.session_mode = SessionMode::Cycle;
    state.current_index = current;
    // The AdvanceCycle cases pass exactly this string when they mean a continuing press.
    state.expected_fingerprint = "text-expected";
    // Not empty, so a test can tell whether a step kept the session's fingerprints or emptied
    // them.
    state.session_fingerprints = {"text-1"};
    // The mirror is set too, so expect_no_session can show that ending a session clears it as well
    // as the record.
    values.SESSION_ACTIVE = true;
    values.HOLD_MODIFIERS = FLAG_SHIFT | FLAG_COMMAND;
}

// Checks every session field and mirrored flag that ending a session clears; history, status,
// error and start time are left for each test to check on its own.
void expect_no_session(const StateRecord& state, const ProcessValues& values) {
    EXPECT_FALSE(state.session_active);
    EXPECT_FALSE(state.session_mode.has_value());
    EXPECT_FALSE(state.current_index.has_value());
    EXPECT_FALSE(state.resume_index.has_value());
    EXPECT_FALSE(state.expected_fingerprint.has_value());
    EXPECT_TRUE(state.session_fingerprints.empty());
    EXPECT_FALSE(values.SESSION_ACTIVE);
    EXPECT_FALSE(values.CONFIRM_ACTIVE);
    EXPECT_EQ(values.HOLD_MODIFIERS, 0u);
    EXPECT_EQ(values.SELECTION_STEP, 0);
    EXPECT_FALSE(values.COMMIT_REQUESTED);
    EXPECT_FALSE(values.CANCEL_REQUESTED);
}

TEST(ResetSession, ClearsEveryFieldAndMirrorButKeepsStatusAndStartTime) {
    StateRecord state;
    ProcessValues values;
    start_cycle(state, values, 1);
    state.resume_index = 2;
    state.session_started_at_ms = 77;
    state.last_status = "Inserted text item 2.";
    state.last_error = "old";
    values.CONFIRM_ACTIVE = true;
    values.SELECTION_STEP = -3;
    values.COMMIT_REQUESTED = true;
    values.CANCEL_REQUESTED = true;

    // Nothing is committed, so the history keeps its order, and the status, error and start time
    // survive; advance_cycle, by contrast, overwrites the start time and clears the error.
    reset_session(state, values);

    expect_no_session(state, values);
    EXPECT_EQ(state.session_started_at_ms, 77u);
    EXPECT_EQ(state.last_status, "Inserted text item 2.");
    EXPECT_EQ(state.last_error, "old");
    EXPECT_EQ(history_ids(state), (std::vector<std::string>{"clip-a", "clip-b", "clip-c"}));
}

TEST(CommitSession, MovesTheCurrentClipToTheFrontAtTheGivenTime) {
    struct Case {
        std::optional<std::uint64_t> current;
        std::vector<std::string> order;
        std::vector<std::uint64_t> copied_at;
    };
    // Index 0 is already first, so only its copied_at becomes 900. Index 3 is past the three
    // entries and, like an absent index, commits nothing, yet the session still ends.
    const Case cases[] = {
        {0, {"clip-a", "clip-b", "clip-c"}, {900, 100, 100}},
        {2, {"clip-c", "clip-a", "clip-b"}, {900, 100, 100}},
        {1, {"clip-b", "clip-a", "clip-c"}, {900, 100, 100}},
        {3, {"clip-a", "clip-b", "clip-c"}, {100, 100, 100}}, // no longer names an entry
        {std::nullopt, {"clip-a", "clip-b", "clip-c"}, {100, 100, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current ? std::to_string(*c.current) : "absent");
        StateRecord state;
        ProcessValues values;
        start_cycle(state, values, c.current);
        // Set so the test can see that a commit leaves the status as it was.
        state.last_status = "unchanged";
        commit_session(state, values, 900);
        EXPECT_EQ(history_ids(state), c.order);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(state.history[i].entry.copied_at, c.copied_at[i]);
        }
        expect_no_session(state, values);
        EXPECT_EQ(state.last_status, "unchanged");
    }
}

TEST(AdvanceCycle, ChoosesTheIndexAndWhetherToReplace) {
    struct Case {
        const char* name;
        bool session_active;
        std::optional<std::uint64_t> current;
        std::optional<std::uint64_t> resume;
        bool pass_expected_fingerprint; // the caller judged the press continuing with the same session
        std::uint64_t index;
        bool replace;
        std::vector<std::string> order_after; // history order after the step
        std::uint64_t presses = 1;            // presses that waited and are taken together
    };
    // Worked steps over three clips. From current 0, two presses land on (0+2) mod 3 = 2, and from
    // 1, four presses land on (1+4) mod 3 = 2. A resume index counts as the first press, so resume
    // 1 with two presses gives 2, and resume 7 is clamped to the last index, 2. A new session
    // lands on presses - 1, so two presses give 1 and one press gives 0.
    const Case cases[] = {
        {"two presses at once skip a clip",
         true,
         0,
         std::nullopt,
         true,
         2,
         true,
         {"clip-a", "clip-b", "clip-c"},
         2},
        {"presses at once wrap", true, 1, std::nullopt, true, 2, true, {"clip-a", "clip-b", "clip-c"}, 4},
        {"presses at once resume", true, std::nullopt, 1, true, 2, true, {"clip-a", "clip-b", "clip-c"}, 2},
        {"presses at once start a session at their count",
         false,
         std::nullopt,
         std::nullopt,
         false,
         1,
         false,
         {"clip-a", "clip-b", "clip-c"},
         2},
        {"continuing steps to the next clip",
         true,
         0,
         std::nullopt,
         true,
         1,
         true,
         {"clip-a", "clip-b", "clip-c"}},
        {"continuing wraps after the oldest",
         true,
         2,
         std::nullopt,
         true,
         0,
         true,
         {"clip-a", "clip-b", "clip-c"}},
        {"continuing resumes, clamped", true, std::nullopt, 7, true, 2, true, {"clip-a", "clip-b", "clip-c"}},
        {"continuing resumes inside", true, std::nullopt, 1, true, 1, true, {"clip-a", "clip-b", "clip-c"}},
        {"continuing without any index",
         true,
         std::nullopt,
         std::nullopt,
         true,
         0,
         true,
         {"clip-a", "clip-b", "clip-c"}},
        {"matching but no session: nothing committed",
         false,
         2,
         std::nullopt,
         true,
         0,
         false,
         {"clip-a", "clip-b", "clip-c"}},
        {"not continuing commits first",
         true,
         2,
         std::nullopt,
         false,
         0,
         false,
         {"clip-c", "clip-a", "clip-b"}},
        {"no session, no fingerprint",
         false,
         std::nullopt,
         1,
         false,
         0,
         false,
         {"clip-a", "clip-b", "clip-c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StateRecord state;
        ProcessValues values;
        start_cycle(state, values, c.current);
        // Overridden after start_cycle, so a case can hold a current index without a running
        // session. With the fingerprint but no session, nothing is committed and the step starts
        // at 0. Without the fingerprint, an active session is committed first, moving clip-c to
        // the front.
        state.session_active = c.session_active;
        state.resume_index = c.resume;
        state.last_error = "old";
        // Stale mirrored requests that each step clears, whichever path it takes.
        values.SELECTION_STEP = 2;
        values.COMMIT_REQUESTED = true;
        values.CANCEL_REQUESTED = true;
        values.CONFIRM_ACTIVE = true;
        // Copied before the call, so the final check can tell a kept list from an emptied one.
        const auto fingerprints_before = state.session_fingerprints;

        const auto continue_fp = c.pass_expected_fingerprint ? std::optional<ClipFingerprint>("text-expected")
                                                             : std::optional<ClipFingerprint>();
        // 5000 is the step's time; every case expects it as the new session_started_at_ms, whether
        // the step continues or starts over.
        auto request = advance_cycle(state, values, 5000, continue_fp, c.presses);
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->index, c.index);
        EXPECT_EQ(request->replace_previous, c.replace);
        EXPECT_EQ(history_ids(state), c.order_after);
        // The returned clip is the one now at the chosen index, after any commit has reordered the
        // history.
        EXPECT_EQ(request->clip.entry.id, state.history[c.index].entry.id);
        EXPECT_EQ(state.current_index, c.index);
        EXPECT_FALSE(state.resume_index.has_value());
        // The expected fingerprint moves to the chosen clip's own, replacing the string
        // start_cycle set.
        EXPECT_EQ(state.expected_fingerprint, state.history[c.index].fingerprint);
        EXPECT_TRUE(state.session_active);
        EXPECT_EQ(state.session_mode, SessionMode::Cycle);
        EXPECT_EQ(state.session_started_at_ms, 5000u);
        EXPECT_FALSE(state.last_error.has_value());
        EXPECT_TRUE(values.SESSION_ACTIVE);
        EXPECT_FALSE(values.CONFIRM_ACTIVE);
        EXPECT_EQ(values.SELECTION_STEP, 0);
        EXPECT_FALSE(values.COMMIT_REQUESTED);
        EXPECT_FALSE(values.CANCEL_REQUESTED);
        // A continuing step keeps the session's fingerprints; a commit emptied them.
        if (c.replace || !c.session_active) {
            EXPECT_EQ(state.session_fingerprints, fingerprints_before);
        } else {
            EXPECT_TRUE(state.session_fingerprints.empty());
        }
    }
}

TEST(AdvanceCycle, CommittedClipIsCopiedAtNowAndBecomesTheNewFirstStep) {
    StateRecord state;
    ProcessValues values;
    // Current 2 with no fingerprint: the running session is committed at 5000 before the new one
    // starts, so clip-c comes first, stamped 5000 both in history and in the request.
    start_cycle(state, values, 2);
    auto request = advance_cycle(state, values, 5000, std::nullopt);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->clip.entry.id, "clip-c");
    EXPECT_EQ(request->clip.entry.copied_at, 5000u);
    EXPECT_EQ(state.history[0].entry.copied_at, 5000u);
}

TEST(AdvanceCycle, RefusesOnAnEmptyHistoryAndChangesNothing) {
    StateRecord state;
    ProcessValues values;
    // Set before the refused call, to show that an empty history returns the error without
    // touching any field or mirror.
    state.resume_index = 4;
    state.last_error = "old";
    state.session_started_at_ms = 3;
    values.SELECTION_STEP = 5;
    values.HOLD_MODIFIERS = 0x40000;
    auto request = advance_cycle(state, values, 5000, std::nullopt);
    ASSERT_FALSE(request.has_value());
    EXPECT_EQ(request.error(), "Copy text or an image first, then trigger Brindle.");
    EXPECT_EQ(state.resume_index, 4u);
    EXPECT_EQ(state.last_error, "old");
    EXPECT_EQ(state.session_started_at_ms, 3u);
    EXPECT_FALSE(state.session_active);
    EXPECT_EQ(values.SELECTION_STEP, 5);
    EXPECT_EQ(values.HOLD_MODIFIERS, 0x40000u);
    EXPECT_FALSE(values.SESSION_ACTIVE);
}

TEST(AdvanceCycle, HoldModifiersFollowTheRegisteredShortcut) {
    struct Case {
        std::uint64_t shortcut_modifiers;
        std::uint64_t hold;
    };
    // A zero shortcut falls back to 0x120000. Otherwise the shortcut's bits are kept only where
    // they lie within 0x1E0000, so 0x1E0000 | 0x10000 | 0x800000 gives 0x1E0000.
    const Case cases[] = {
        {0, 0x120000},
        {0x120000, 0x120000},
        {0x40000, 0x40000},
        {0x1E0000 | 0x10000 | 0x800000, 0x1E0000}, // bits other than the four modifiers are masked off
    };
    for (const auto& c : cases) {
        StateRecord state;
        ProcessValues values;
        state.history = {text_clip("a")};
        values.SHORTCUT_MODIFIERS = c.shortcut_modifiers;
        ASSERT_TRUE(advance_cycle(state, values, 1, std::nullopt).has_value());
        EXPECT_EQ(values.HOLD_MODIFIERS, c.hold) << std::hex << c.shortcut_modifiers;
    }
}

TEST(RecordPaste, SuccessNamesVerbKindAndPositionFailureEndsTheSession) {
    StateRecord state;
    ProcessValues values;
    state.last_error = "old";
    // The item number is the index plus one, and the verb follows replace_previous. Index 0
    // without replace reads "Inserted text item 1"; index 2 with replace reads "Replaced image
    // item 3". A success also clears last_error.
    record_paste_success(state, values, PasteRequest{text_clip("a"), 0, false});
    EXPECT_EQ(state.last_status, "Inserted text item 1.");
    EXPECT_FALSE(state.last_error.has_value());
    record_paste_success(state, values, PasteRequest{image_clip(1), 2, true});
    EXPECT_EQ(state.last_status, "Replaced image item 3.");

    start_cycle(state, values, 1);
    // A failed paste ends the session without committing clip-b, and keeps the failure text as
    // last_error.
    record_paste_failure(state, values, "write refused");
    expect_no_session(state, values);
    EXPECT_EQ(history_ids(state), (std::vector<std::string>{"clip-a", "clip-b", "clip-c"})); // nothing kept
    EXPECT_EQ(state.last_status, "Brindle could not paste into the focused app.");
    EXPECT_EQ(state.last_error, "write refused");

    start_cycle(state, values, 2);
    // Ending for missing permissions also commits nothing; the given message becomes last_error
    // under a fixed status.
    end_session_for_permissions(state, values, "Enable Accessibility to use Brindle.");
    expect_no_session(state, values);
    EXPECT_EQ(history_ids(state), (std::vector<std::string>{"clip-a", "clip-b", "clip-c"}));
    EXPECT_EQ(state.last_status, "Permissions required.");
    EXPECT_EQ(state.last_error, "Enable Accessibility to use Brindle.");
}

TEST(ConfirmSession, OpensOnTheFirstEligibleClip) {
    struct Case {
        const char* name;
        std::vector<StoredClip> history;
        bool image_history;
        std::vector<std::uint64_t> eligible;
    };
    // Images are eligible only with image history on; with it off, a history of images alone
    // leaves nothing to open, just like an empty one.
    const Case cases[] = {
        {"images skipped", {image_clip(1), text_clip("t"), image_clip(2)}, false, {1}},
        {"images allowed", {image_clip(1), text_clip("t"), image_clip(2)}, true, {0, 1, 2}},
        {"only images, history off", {image_clip(1), image_clip(2)}, false, {}},
        {"empty", {}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StateRecord state;
        ProcessValues values;
        state.history = c.history;
        state.image_history_enabled = c.image_history;
        // Set so the refused case can show both are left as they were, and the opened case that
        // both are cleared.
        state.resume_index = 1;
        state.last_error = "old";
        EXPECT_EQ(eligible_clip_indices(state, values), c.eligible);

        auto opened = open_confirm_session(state, values, 4000);
        if (c.eligible.empty()) {
            ASSERT_FALSE(opened.has_value());
            EXPECT_EQ(opened.error(),
                      "Copy text first, or enable Image history before opening Confirm Paste.");
            EXPECT_FALSE(state.session_active);
            EXPECT_EQ(state.resume_index, 1u);
            EXPECT_EQ(state.last_error, "old");
            continue;
        }
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(state.current_index, c.eligible.front());
        EXPECT_FALSE(state.resume_index.has_value());
        EXPECT_TRUE(state.session_active);
        EXPECT_EQ(state.session_mode, SessionMode::Confirm);
        EXPECT_TRUE(values.SESSION_ACTIVE);
        EXPECT_TRUE(values.CONFIRM_ACTIVE);
        EXPECT_EQ(state.session_started_at_ms, 4000u);
        EXPECT_EQ(state.last_status, "Choose a clipboard item, then press Return to paste.");
        EXPECT_FALSE(state.last_error.has_value());
    }
}

TEST(ConfirmSession, DropsARunningCycleSessionWithoutKeepingIt) {
    StateRecord state;
    ProcessValues values;
    start_cycle(state, values, 2);
    values.SELECTION_STEP = 1;
    // Opening Confirm over a cycle session at index 2 commits nothing: the history order stays,
    // while the cycle's fingerprints, hold modifiers and step are dropped and index 0 is selected.
    ASSERT_TRUE(open_confirm_session(state, values, 4000).has_value());
    EXPECT_EQ(history_ids(state), (std::vector<std::string>{"clip-a", "clip-b", "clip-c"}));
    EXPECT_EQ(state.current_index, 0u);
    EXPECT_FALSE(state.expected_fingerprint.has_value());
    EXPECT_TRUE(state.session_fingerprints.empty());
    EXPECT_EQ(values.HOLD_MODIFIERS, 0u);
    EXPECT_EQ(values.SELECTION_STEP, 0);
    EXPECT_TRUE(values.CONFIRM_ACTIVE);
}

TEST(ConfirmSession, CancelEndsOnlyAConfirmSession) {
    StateRecord state;
    ProcessValues values;
    start_cycle(state, values, 1);
    state.last_status = "Inserted text item 2.";
    // A cycle session is not a Confirm session, so cancel returns false and leaves it running with
    // its status.
    EXPECT_FALSE(cancel_confirm_session(state, values));
    EXPECT_TRUE(state.session_active);
    EXPECT_EQ(state.current_index, 1u);
    EXPECT_EQ(state.last_status, "Inserted text item 2.");

    ASSERT_TRUE(open_confirm_session(state, values, 1).has_value());
    state.last_error = "old";
    EXPECT_TRUE(cancel_confirm_session(state, values));
    expect_no_session(state, values);
    EXPECT_EQ(state.last_status, "Paste selection cancelled.");
    EXPECT_FALSE(state.last_error.has_value());
    // With no session left, a second cancel is refused too.
    EXPECT_FALSE(cancel_confirm_session(state, values));
}

TEST(RememberSessionFingerprint, KeepsEachFingerprintOnce) {
    StateRecord state;
    ProcessValues values;
    // The repeated "x" is stored once, and fingerprints stay in the order they first arrived.
    remember_session_fingerprint(state, values, ClipPayload::text("x"));
    remember_session_fingerprint(state, values, ClipPayload::text("x"));
    remember_session_fingerprint(state, values, ClipPayload::text("y"));
    EXPECT_EQ(state.session_fingerprints,
              (std::vector<ClipFingerprint>{fingerprint_clip(ClipPayload::text("x")),
                                            fingerprint_clip(ClipPayload::text("y"))}));
}

} // namespace
} // namespace brindle
