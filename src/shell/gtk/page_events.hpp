#pragma once
// Events to the pages with their large shared texts sent once. A payload comes in pieces (the texts
// between the shared texts, and the shared texts: image data URLs, held by the core as well); each page's
// bridge script keeps the shared texts it was sent under small numbers, and later events name them by
// number. This part is plain data, so it can be checked without a display: it numbers the shared texts and
// keeps, for every page, what its bridge holds, by the rule the bridge follows too (docs/page-bridge.md):
// after each event a bridge keeps exactly the texts named by the latest event of each name.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindle::gtk {

using SharedPageText = std::shared_ptr<const std::string>;

// One event: `texts` and `shared` alternate, texts[0] shared[0] texts[1] ... texts[n], so there is always
// one text more than shared texts. Their concatenation is the payload.
struct PageEvent {
    std::string name;
    std::vector<std::string> texts;
    std::vector<SharedPageText> shared;
};

// What one page is sent for one event: the event, the numbers of its shared texts in their order, and
// the shared texts the page's bridge does not hold yet with their numbers.
struct PageDelivery {
    std::shared_ptr<const PageEvent> event;
    std::vector<std::uint64_t> ids;
    std::vector<std::pair<std::uint64_t, SharedPageText>> new_texts;
    // The bridge takes the texts and keeps its account as for any event, but sends the page nothing:
    // for a hidden page, which gets the event itself when it is shown and by then holds its texts.
    bool quiet = false;
};

// The script that hands `delivery` to the bridge (docs/page-bridge.md): a call of deliverBrindleEvent
// with every text as a string literal, and `true` last for a quiet one. The shared texts need no escaping
// (the core cuts out only such texts), so a data URL of megabytes is copied into the script once and not
// escaped; anything else is written as a JSON string, which is a JavaScript string literal too.
std::string delivery_script(const PageDelivery& delivery);

// The event that carries the whole state, so that only its latest matters: a page that is not on screen
// takes it when it is shown instead of each one meanwhile (with images on, each is megabytes that the page
// would take apart and draw for nobody).
inline constexpr std::string_view LATEST_WHEN_SHOWN_EVENT = "brindle://snapshot";

// Main thread only. A page is named by any stable pointer (the web view).
class PageEventCache {
  public:
    // Keeps `event` (published before) for the hidden `page` until `take_held`, in place of the one of
    // the same name it kept before.
    void hold(const void* page, const std::shared_ptr<const PageEvent>& event);
    // The events kept for `page`, now to be delivered; it keeps none afterwards.
    std::vector<std::shared_ptr<const PageEvent>> take_held(const void* page);
    // Records `event` as the latest of its name: once per event, before its deliveries.
    void publish(const std::shared_ptr<const PageEvent>& event);
    // Plans the delivery of `event` (published before) to `page` and notes what the page holds after it.
    PageDelivery deliver(const void* page, const std::shared_ptr<const PageEvent>& event);
    // The quiet delivery of `event` (published before) to the hidden `page`, or nothing when it would
    // change nothing the page's bridge holds: no text it lacks, none it may let go. A skipped delivery
    // leaves the page's account as it was, which is exactly what its bridge still holds; the page gets
    // the event itself when it is shown (`hold`). So a hidden page is sent nothing for a snapshot of
    // texts alone, where every copy would otherwise cost the web process a script for nobody.
    std::optional<PageDelivery> deliver_ahead(const void* page,
                                              const std::shared_ptr<const PageEvent>& event);
    // The page's bridge holds nothing any more (a new document, or it found a text missing): forgets
    // what it held and returns the latest event of each name that has shared texts, to be sent again.
    std::vector<std::shared_ptr<const PageEvent>> forget(const void* page);
    // A page that is gone.
    void drop(const void* page) {
        pages_.erase(page);
        held_.erase(page);
        listens_.erase(page);
    }

    // The page named the events it listens to (all of them so far): from now on it takes only those.
    // Returns the latest event of each name it takes up now after `takes` had left one out, to be
    // delivered, so a listener that came late still gets what it missed.
    std::vector<std::shared_ptr<const PageEvent>> listen(const void* page,
                                                         const std::vector<std::string>& names);
    // Quiet deliveries that let the page's bridge drop the shared texts of events it was sent before it
    // named what it listens to, of names it does not listen to: nothing would ever release them.
    std::vector<PageDelivery> release_untaken(const void* page);
    // Whether `page` takes events of `name`: every event until it names what it listens to.
    [[nodiscard]] bool takes(const void* page, const std::string& name) const;
    // `takes` said no to an event of `name` for `page`, which was left out.
    void left_out(const void* page, const std::string& name);
    // The page shows a new document, which has listened to nothing yet.
    void new_document(const void* page) { listens_.erase(page); }

    // How many shared texts are numbered now: those named by the latest event of some name.
    [[nodiscard]] std::size_t numbered() const { return numbers_.size(); }

  private:
    struct Page {
        std::map<std::string, std::vector<std::uint64_t>> latest; // event name -> numbers it named
        std::set<std::uint64_t> held;
    };
    struct Number {
        SharedPageText text; // kept alive, so its address is not reused while it has a number
        std::uint64_t id = 0;
    };

    std::uint64_t number_of(const SharedPageText& text);
    void drop_unnamed_numbers();
    // The delivery of `event` to a page in the state `state`, without noting it.
    PageDelivery plan(const Page& state, const std::shared_ptr<const PageEvent>& event);
    // Notes that `page` was sent `delivery`.
    static void commit(Page& state, const PageDelivery& delivery);

    std::map<std::string, std::shared_ptr<const PageEvent>> latest_;
    std::map<const std::string*, Number> numbers_;
    std::map<const void*, Page> pages_;
    std::map<const void*, std::map<std::string, std::shared_ptr<const PageEvent>>> held_;
    struct Listens {
        std::set<std::string> names;    // what the page listens to
        std::set<std::string> left_out; // names of events it was not sent meanwhile
    };
    std::map<const void*, Listens> listens_;
    std::uint64_t next_id_ = 1;
};

} // namespace brindle::gtk
