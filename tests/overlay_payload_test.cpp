/*
 * Checks how the overlay's payload is built from a sample history and the session state, and how
 * it is written as JSON. Building picks a start row from the current or resume index. In confirm
 * mode it leaves out images unless image history is on. It then collects up to three rows from the
 * start onwards, wrapping past the oldest clip. collect_overlay_items takes an explicit start and
 * selection instead, and serialize_overlay_payload writes the result as compact JSON.
 */
#include "lib/overlay/overlay_payload.hpp"
#include "support/sample_history.hpp"

#include <gtest/gtest.h>

namespace brindle {
namespace {

using testing::sample_history;

// Lists the payload's ordinals in row order, the form the expectations use.
std::vector<std::uint64_t> ordinals(const CycleOverlayPayload& payload) {
    std::vector<std::uint64_t> out;
    for (const OverlayItem& item : payload.items) {
        out.push_back(item.ordinal);
    }
    return out;
}

TEST(OverlayPayload, PicksRowsForEachSessionKind) {
    struct Case {
        const char* name;
        std::string_view kinds;
        bool session_active;
        std::optional<SessionMode> mode;
        std::optional<std::uint64_t> current;
        std::optional<std::uint64_t> resume;
        bool image_history;
        std::optional<std::vector<std::uint64_t>> ordinals; // nothing: no payload
        bool has_selection;
        std::uint64_t total;
    };
    using V = std::vector<std::uint64_t>;
    // Rows start at the selection and wrap: current 4 of 5 gives 5, 1, 2. A removed current clip
    // falls back to the resume index limited to the last row, so 7 becomes ordinal 3, with no
    // selection; without a resume index the rows start at ordinal 1. In confirm mode only eligible
    // clips count, so "titt" at index 3 lists 4, 1, 3 with a total of 3. A selected image that is
    // not eligible gives no payload, as does no selection. Without a session the current index is
    // kept and the resume index is ignored.
    const Case cases[] = {
        {"cycle wraps after the oldest",
         "ttttt",
         true,
         SessionMode::Cycle,
         4,
         {},
         false,
         V{5, 1, 2},
         true,
         5},
        {"cycle on two clips shows two rows", "tt", true, SessionMode::Cycle, 1, {}, false, V{2, 1}, true, 2},
        {"removed current clip, resume limited",
         "ttt",
         true,
         SessionMode::Cycle,
         {},
         7,
         false,
         V{3, 1, 2},
         false,
         3},
        {"removed current clip, no resume",
         "ttt",
         true,
         SessionMode::Cycle,
         {},
         {},
         false,
         V{1, 2, 3},
         false,
         3},
        {"cycle on an empty history", "", true, SessionMode::Cycle, {}, {}, false, {}, false, 0},
        {"cycle index at the end", "ttt", true, SessionMode::Cycle, 3, {}, false, {}, false, 0},
        {"confirm skips images", "titt", true, SessionMode::Confirm, 3, {}, false, V{4, 1, 3}, true, 3},
        {"confirm with images", "titt", true, SessionMode::Confirm, 1, {}, true, V{2, 3, 4}, true, 4},
        {"confirm selection not eligible", "titt", true, SessionMode::Confirm, 1, {}, false, {}, false, 0},
        {"confirm without selection", "tt", true, SessionMode::Confirm, {}, {}, false, {}, false, 0},
        {"confirm with one eligible clip", "iti", true, SessionMode::Confirm, 1, {}, false, V{2}, true, 1},
        {"confirm with nothing eligible", "ii", true, SessionMode::Confirm, 0, {}, false, {}, false, 0},
        {"no session keeps the index", "tttt", false, {}, 2, {}, false, V{3, 4, 1}, true, 4},
        {"no session, index beyond", "tt", false, {}, 5, {}, false, {}, false, 0},
        {"no session, no index", "tt", false, {}, {}, 1, false, {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateRecord state;
        ProcessValues values;
        state.history = sample_history(c.kinds);
        state.session_active = c.session_active;
        state.session_mode = c.mode;
        state.current_index = c.current;
        state.resume_index = c.resume;
        state.image_history_enabled = c.image_history;
        // The sequence number is passed through to the payload as is.
        const auto payload = build_overlay_payload(state, values, 41);
        ASSERT_EQ(payload.has_value(), c.ordinals.has_value());
        if (!payload) {
            continue;
        }
        EXPECT_EQ(ordinals(*payload), *c.ordinals);
        EXPECT_EQ(payload->has_selection, c.has_selection);
        EXPECT_EQ(payload->total, c.total);
        EXPECT_EQ(payload->sequence, 41u);
        for (const OverlayItem& item : payload->items) {
            // Ids and previews follow the history position: ordinal N is position N - 1, whose
            // sample preview is "p" followed by that position.
            EXPECT_EQ(item.id, "clip-" + std::to_string(item.ordinal));
            EXPECT_EQ(item.preview, "p" + std::to_string(item.ordinal - 1));
        }
    }
}

TEST(OverlayPayload, SerialisesCompactlyWithNullDataUrls) {
    auto history = sample_history("ti");
    history[0].entry.preview = "say \"hi\"\n";
    history[1].entry.image_preview_data_url = make_shared_text("data:image/png;base64,AAAA");
    // Starting at position 1 puts the image clip first, then wraps to the text clip. The quotes
    // and newline in the text clip's preview are escaped in the output, and its data URL is
    // written as null.
    auto payload = collect_overlay_items(history, 1, 9, OverlaySelection::FirstRow);
    ASSERT_TRUE(payload);
    EXPECT_EQ(
        serialize_overlay_payload(*payload),
        R"({"sequence":9,"items":[)"
        R"({"id":"clip-2","kind":"image","preview":"p1","ordinal":2,)"
        R"("imagePreviewDataUrl":"data:image/png;base64,AAAA"},)"
        R"({"id":"clip-1","kind":"text","preview":"say \"hi\"\n","ordinal":1,"imagePreviewDataUrl":null}],)"
        R"("hasSelection":true,"total":2})");

    // An image entry without a data URL is written with null as well.
    history[1].entry.image_preview_data_url.reset();
    payload = collect_overlay_items(history, 1, 10, OverlaySelection::None);
    // OverlaySelection::None writes hasSelection as false; apart from the sequence, nothing else
    // in the output changes.
    EXPECT_EQ(
        serialize_overlay_payload(*payload),
        R"({"sequence":10,"items":[)"
        R"({"id":"clip-2","kind":"image","preview":"p1","ordinal":2,"imagePreviewDataUrl":null},)"
        R"({"id":"clip-1","kind":"text","preview":"say \"hi\"\n","ordinal":1,"imagePreviewDataUrl":null}],)"
        R"("hasSelection":false,"total":2})");
}

TEST(OverlayPayload, OwnsItsTextsAfterTheHistoryChanges) {
    auto history = sample_history("tt");
    const auto payload = collect_overlay_items(history, 0, 1, OverlaySelection::FirstRow);
    // Clearing the history after collecting leaves the payload's previews intact, so the payload
    // holds its own copies.
    history.clear();
    ASSERT_TRUE(payload);
    // Starting at position 0, the second row is ordinal 2, whose preview is "p1".
    EXPECT_EQ(payload->items[1].preview, "p1");
}

} // namespace
} // namespace brindle
