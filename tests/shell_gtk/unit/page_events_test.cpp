// Which shared texts each page is sent: once per page, named by number afterwards, again after the page
// lost them, and forgotten once no latest event names them.

#include "shell/gtk/page_events.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brindle::gtk {
namespace {

SharedPageText text(const std::string& content) {
    return std::make_shared<const std::string>(content);
}

std::shared_ptr<const PageEvent> event(std::string name, std::vector<SharedPageText> shared) {
    auto made = std::make_shared<PageEvent>();
    made->name = std::move(name);
    made->texts.assign(shared.size() + 1, ",");
    made->shared = std::move(shared);
    return made;
}

// The shared texts a delivery carries, by content.
std::vector<std::string> sent(const PageDelivery& delivery) {
    std::vector<std::string> contents;
    for (const auto& [id, shared] : delivery.new_texts) {
        contents.push_back(*shared);
    }
    return contents;
}

struct Pages {
    PageEventCache cache;
    int main = 0;
    int overlay = 0;

    PageDelivery send(const void* page, const std::shared_ptr<const PageEvent>& e) {
        cache.publish(e);
        return cache.deliver(page, e);
    }
};

TEST(PageEvents, ASharedTextGoesToEachPageOnceAndIsNamedByTheSameNumberAfterwards) {
    Pages p;
    const auto a = text("a");
    const auto b = text("b");
    const auto first = p.send(&p.main, event("snapshot", {a}));
    EXPECT_EQ(sent(first), std::vector<std::string>{"a"});

    const auto second = p.send(&p.main, event("snapshot", {b, a}));
    EXPECT_EQ(sent(second), std::vector<std::string>{"b"});
    ASSERT_EQ(second.ids.size(), 2U);
    EXPECT_EQ(second.ids[1], first.ids[0]);
    EXPECT_NE(second.ids[0], second.ids[1]);

    // The other page has seen nothing yet: it gets both, once each even when named twice.
    const auto other = p.cache.deliver(&p.overlay, event("snapshot", {b, a, b}));
    EXPECT_EQ(sent(other), (std::vector<std::string>{"b", "a"}));
}

TEST(PageEvents, ATextNoLatestEventNamesIsForgottenAndSentAgainWhenItReturns) {
    Pages p;
    const auto a = text("a");
    const auto b = text("b");
    const auto overlay_text = text("o");
    p.send(&p.main, event("snapshot", {a, b}));
    p.send(&p.main, event("overlay", {overlay_text, a}));
    EXPECT_EQ(p.cache.numbered(), 3U);

    // The snapshot no longer names a, but the overlay's latest event still does.
    EXPECT_TRUE(sent(p.send(&p.main, event("snapshot", {b}))).empty());
    EXPECT_EQ(p.cache.numbered(), 3U);
    EXPECT_TRUE(sent(p.send(&p.main, event("snapshot", {a, b}))).empty());

    // Now neither names it: the page's bridge dropped it, so it comes again, under a new number.
    const auto before = p.send(&p.main, event("snapshot", {a})).ids[0];
    p.send(&p.main, event("overlay", {}));
    p.send(&p.main, event("snapshot", {b}));
    EXPECT_EQ(p.cache.numbered(), 1U);
    const auto back = p.send(&p.main, event("snapshot", {a, b}));
    EXPECT_EQ(sent(back), std::vector<std::string>{"a"});
    EXPECT_NE(back.ids[0], before);
}

TEST(PageEvents, APageThatLostItsTextsGetsTheLatestEventsAgainInFull) {
    Pages p;
    const auto a = text("a");
    p.send(&p.main, event("snapshot", {text("old")}));
    p.send(&p.main, event("snapshot", {a}));
    p.send(&p.main, event("shown", {}));
    p.send(&p.overlay, event("overlay", {a}));

    const auto again = p.cache.forget(&p.main);
    ASSERT_EQ(again.size(), 2U) << "the latest snapshot and overlay events; the shown event has no texts";
    for (const auto& e : again) {
        EXPECT_EQ(sent(p.cache.deliver(&p.main, e)).size(), e == again[0] ? 1U : 0U);
    }
    // The other page is untouched.
    EXPECT_TRUE(sent(p.cache.deliver(&p.overlay, event("overlay", {a}))).empty());
}

TEST(PageEvents, AHiddenPageIsKeptOnlyTheLatestEventOfEachNameUntilItIsShown) {
    Pages p;
    const auto a = text("a");
    const auto b = text("b");
    const auto old_snapshot = event("snapshot", {a});
    const auto snapshot = event("snapshot", {b, a});
    const auto overlay = event("overlay", {a});
    for (const auto& e : {old_snapshot, overlay, snapshot}) {
        p.cache.publish(e);
        p.cache.hold(&p.main, e);
    }
    const auto taken = p.cache.take_held(&p.main);
    ASSERT_EQ(taken.size(), 2U);
    EXPECT_EQ(taken[0], overlay);
    EXPECT_EQ(taken[1], snapshot);
    EXPECT_TRUE(p.cache.take_held(&p.main).empty()) << "each kept event is handed over once";
    // Delivered late, the kept event still carries every text the page does not hold.
    EXPECT_EQ(sent(p.cache.deliver(&p.main, taken[1])), (std::vector<std::string>{"b", "a"}));

    p.cache.hold(&p.overlay, snapshot);
    p.cache.drop(&p.overlay);
    EXPECT_TRUE(p.cache.take_held(&p.overlay).empty()) << "a page that is gone is kept nothing";
}

TEST(PageEvents, AHiddenPageIsSentAheadOnlyWhatChangesWhatItsBridgeHolds) {
    Pages p;
    const auto a = text("a");
    const auto b = text("b");
    const auto ahead = [&](const std::shared_ptr<const PageEvent>& e) {
        p.cache.publish(e);
        return p.cache.deliver_ahead(&p.main, e);
    };
    EXPECT_FALSE(ahead(event("snapshot", {}))) << "a snapshot of texts alone brings the bridge nothing";

    const auto first = ahead(event("snapshot", {a}));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->quiet);
    EXPECT_EQ(sent(*first), std::vector<std::string>{"a"});
    EXPECT_FALSE(ahead(event("snapshot", {a}))) << "nothing new, nothing to let go";

    const auto second = ahead(event("snapshot", {b, a}));
    ASSERT_TRUE(second);
    EXPECT_EQ(sent(*second), std::vector<std::string>{"b"});

    // Dropping a text is worth a delivery even without a new one, so the bridge lets it go.
    const auto dropping = ahead(event("snapshot", {b}));
    ASSERT_TRUE(dropping);
    EXPECT_TRUE(sent(*dropping).empty());
    EXPECT_EQ(dropping->ids, std::vector<std::uint64_t>{second->ids[0]});

    // Shown, the page gets the latest snapshot with exactly the texts its bridge lacks: none were
    // counted as sent by the skipped deliveries.
    const auto latest = event("snapshot", {a, b});
    EXPECT_FALSE(ahead(event("snapshot", {b})));
    p.cache.publish(latest);
    EXPECT_EQ(sent(p.cache.deliver(&p.main, latest)), std::vector<std::string>{"a"});
}

TEST(PageEvents, APageIsSentOnlyTheEventsItNamedAndTheLatestOfOneItTakesUpLate) {
    Pages p;
    const auto a = text("a");
    EXPECT_EQ(sent(p.send(&p.overlay, event("snapshot", {a}))), std::vector<std::string>{"a"})
        << "a page that named nothing takes everything";

    EXPECT_TRUE(p.cache.listen(&p.overlay, {"overlay"}).empty());
    EXPECT_TRUE(p.cache.takes(&p.overlay, "overlay"));
    EXPECT_FALSE(p.cache.takes(&p.overlay, "snapshot"));
    EXPECT_TRUE(p.cache.takes(&p.main, "snapshot")) << "each page names its own";

    // What it was sent of the snapshot is let go: the release names nothing, and a later event that
    // names the text brings it again.
    const auto releases = p.cache.release_untaken(&p.overlay);
    ASSERT_EQ(releases.size(), 1U);
    EXPECT_EQ(releases[0].event->name, "snapshot");
    EXPECT_TRUE(releases[0].quiet && releases[0].ids.empty() && releases[0].new_texts.empty());
    EXPECT_TRUE(p.cache.release_untaken(&p.overlay).empty());
    EXPECT_EQ(sent(p.send(&p.overlay, event("overlay", {a}))), std::vector<std::string>{"a"});

    const auto latest = event("snapshot", {a});
    p.cache.publish(latest);
    p.cache.left_out(&p.overlay, "snapshot");
    EXPECT_TRUE(p.cache.listen(&p.overlay, {"overlay"}).empty());
    EXPECT_EQ(p.cache.listen(&p.overlay, {"snapshot"}), std::vector{latest}) << "taken up late";
    EXPECT_TRUE(p.cache.listen(&p.overlay, {"snapshot"}).empty()) << "and only once";
    EXPECT_TRUE(p.cache.takes(&p.overlay, "overlay")) << "the names only add up";

    p.cache.new_document(&p.overlay);
    EXPECT_TRUE(p.cache.takes(&p.overlay, "anything"));
}

TEST(PageEvents, TheDeliveryScriptHandsOverEveryTextExactly) {
    // The script's arguments are all JSON literals, so read back as a JSON array they must give the texts
    // unchanged: quotes, controls and non-ASCII in the texts between, a plain data URL as it is, and a
    // shared text of non-ASCII characters escaped; invalid UTF-8 is repaired, never passed on raw.
    Pages p;
    const auto url = text("data:image/png;base64,iVBORw0KGgo=");
    const auto accented = text("caf\u00e9 \u2028 line");
    auto e = std::make_shared<PageEvent>();
    e->name = "brindle://snapshot";
    e->texts = {R"({"a":"\"q\"\n",")", "\",\"\xff\",\"", R"("})"};
    e->shared = {url, accented};
    p.cache.publish(e);
    const std::string script = delivery_script(p.cache.deliver(&p.main, e));

    const std::string head = "deliverBrindleEvent(";
    ASSERT_TRUE(script.starts_with(head) && script.ends_with(");")) << script;
    EXPECT_NE(script.find("\"" + *url + "\""), std::string::npos) << "the data URL is copied as it is";
    const auto args =
        nlohmann::json::parse("[" + script.substr(head.size(), script.size() - head.size() - 2) + "]");
    ASSERT_EQ(args.size(), 5U);
    EXPECT_EQ(args[0], "brindle://snapshot");
    EXPECT_EQ(args[1], (nlohmann::json{e->texts[0], "\",\"\xef\xbf\xbd\",\"", e->texts[2]}));
    EXPECT_EQ(args[2], (nlohmann::json{"1", "2"}));
    EXPECT_EQ(args[3], (nlohmann::json{"1", "2"}));
    EXPECT_EQ(args[4], (nlohmann::json{*url, *accented}));

    // A quiet delivery brings the shared texts and leaves the texts between out.
    const auto quiet = p.cache.deliver_ahead(&p.overlay, e);
    ASSERT_TRUE(quiet);
    const std::string quiet_script = delivery_script(*quiet);
    ASSERT_TRUE(quiet_script.ends_with(", true);")) << quiet_script.substr(quiet_script.size() - 40);
    const auto quiet_args = nlohmann::json::parse(
        "[" + quiet_script.substr(head.size(), quiet_script.size() - head.size() - 2) + "]");
    ASSERT_EQ(quiet_args.size(), 6U);
    EXPECT_EQ(quiet_args[1], nlohmann::json::array());
    EXPECT_EQ(quiet_args[4], (nlohmann::json{*url, *accented}));
}

} // namespace
} // namespace brindle::gtk
