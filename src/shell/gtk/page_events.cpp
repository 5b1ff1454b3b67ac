/*
 * Numbers shared texts by their address and keeps, per page, the numbers its bridge holds, so each
 * delivery carries only the shared texts that page lacks. An event is published once, becoming the
 * latest of its name; then deliver or deliver_ahead plans it for each page and commits what that
 * page holds afterwards. hold and take_held park events for hidden pages, while listen, left_out
 * and takes filter names per page. delivery_script writes a plan out as one call to the bridge
 * script.
 */
#include "shell/gtk/page_events.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace brindle::gtk {

std::uint64_t PageEventCache::number_of(const SharedPageText& text) {
    // Keyed by the string's address, so equal strings behind different pointers get different
    // numbers; numbers start at 1 and are never reused.
    auto [it, added] = numbers_.try_emplace(text.get());
    if (added) {
        it->second = Number{text, next_id_++};
    }
    return it->second.id;
}

void PageEventCache::drop_unnamed_numbers() {
    std::set<const std::string*> named;
    for (const auto& [name, event] : latest_) {
        for (const SharedPageText& text : event->shared) {
            named.insert(text.get());
        }
    }
    // Only texts named by the latest event of some name keep their numbers; an erased entry also
    // releases the reference it kept.
    std::erase_if(numbers_, [&](const auto& entry) { return !named.contains(entry.first); });
}

void PageEventCache::publish(const std::shared_ptr<const PageEvent>& event) {
    latest_[event->name] = event;
    for (const SharedPageText& text : event->shared) {
        (void)number_of(text);
    }
    // Pruning comes after the replacement: if the previous "a" named X under 1 and the new "a"
    // names Y, Y gets 2 and X loses 1, getting a fresh number should it return.
    drop_unnamed_numbers();
}

PageDelivery PageEventCache::plan(const Page& state, const std::shared_ptr<const PageEvent>& event) {
    PageDelivery delivery{event, {}, {}};
    delivery.ids.reserve(event->shared.size());
    for (const SharedPageText& text : event->shared) {
        delivery.ids.push_back(number_of(text));
    }
    // Example: shared [X, Y, Y] with X held under 1 and Y numbered 2 gives ids [1, 2, 2] and
    // new_texts [(2, Y)] once, since the planned check skips the repeat.
    for (std::size_t i = 0; i < event->shared.size(); ++i) {
        const std::uint64_t id = delivery.ids[i];
        const bool planned =
            std::ranges::any_of(delivery.new_texts, [id](const auto& n) { return n.first == id; });
        if (!state.held.contains(id) && !planned) {
            delivery.new_texts.emplace_back(id, event->shared[i]);
        }
    }
    return delivery;
}

void PageEventCache::commit(Page& state, const PageDelivery& delivery) {
    state.latest[delivery.event->name] = delivery.ids;
    // held is rebuilt as the union of every name's latest numbers, so texts named only by this
    // name's replaced event are let go: {"a":[1],"b":[2]} plus "a" naming [3] leaves held {2, 3}.
    state.held.clear();
    for (const auto& [name, ids] : state.latest) {
        state.held.insert(ids.begin(), ids.end());
    }
}

PageDelivery PageEventCache::deliver(const void* page, const std::shared_ptr<const PageEvent>& event) {
    // An unknown page starts with an empty account, so its first delivery carries every shared
    // text.
    Page& state = pages_[page];
    PageDelivery delivery = plan(state, event);
    commit(state, delivery);
    return delivery;
}

std::optional<PageDelivery> PageEventCache::deliver_ahead(const void* page,
                                                          const std::shared_ptr<const PageEvent>& event) {
    Page& state = pages_[page];
    PageDelivery delivery = plan(state, event);
    delivery.quiet = true;
    if (delivery.new_texts.empty()) {
        // Every text the event names is held already, so after it the bridge would hold a subset of
        // what it holds now; it is worth a script only when it lets some text go.
        Page after = state;
        // The trial commit runs on a copy, so a skipped delivery leaves the account untouched.
        commit(after, delivery);
        if (after.held == state.held) {
            return std::nullopt;
        }
    }
    commit(state, delivery);
    return delivery;
}

void PageEventCache::hold(const void* page, const std::shared_ptr<const PageEvent>& event) {
    held_[page][event->name] = event;
}

std::vector<std::shared_ptr<const PageEvent>> PageEventCache::take_held(const void* page) {
    std::vector<std::shared_ptr<const PageEvent>> taken;
    const auto it = held_.find(page);
    if (it != held_.end()) {
        for (auto& [name, event] : it->second) {
            taken.push_back(std::move(event));
        }
        held_.erase(it);
    }
    return taken;
}

// Only the page's account is cleared; what is held for it and what it listens to stay. The events
// returned come from the shared latest map in name order.
std::vector<std::shared_ptr<const PageEvent>> PageEventCache::forget(const void* page) {
    pages_.erase(page);
    std::vector<std::shared_ptr<const PageEvent>> again;
    for (const auto& [name, event] : latest_) {
        if (!event->shared.empty()) {
            again.push_back(event);
        }
    }
    return again;
}

std::vector<std::shared_ptr<const PageEvent>> PageEventCache::listen(const void* page,
                                                                     const std::vector<std::string>& names) {
    Listens& listens = listens_[page];
    // Names accumulate until new_document or drop. Example: left_out {"x","y"} and names ["x"]
    // return the latest "x" if one exists and leave left_out {"y"}.
    listens.names.insert(names.begin(), names.end());
    std::vector<std::shared_ptr<const PageEvent>> missed;
    std::erase_if(listens.left_out, [&](const std::string& name) {
        if (!listens.names.contains(name)) {
            return false;
        }
        if (const auto latest = latest_.find(name); latest != latest_.end()) {
            missed.push_back(latest->second);
        }
        return true;
    });
    return missed;
}

std::vector<PageDelivery> PageEventCache::release_untaken(const void* page) {
    std::vector<PageDelivery> releases;
    const auto state = pages_.find(page);
    if (state == pages_.end()) {
        return releases;
    }
    for (const auto& [name, ids] : state->second.latest) {
        if (!ids.empty() && !takes(page, name)) {
            auto empty = std::make_shared<PageEvent>();
            empty->name = name;
            // One empty text and no shared ones keeps the rule of one text more than shared texts;
            // this event is never published.
            empty->texts.emplace_back();
            PageDelivery release{std::move(empty), {}, {}};
            release.quiet = true;
            releases.push_back(std::move(release));
        }
    }
    // Committed after the walk so the map being iterated is not written meanwhile; each commit
    // empties that name's numbers, so a second call releases nothing more for it.
    for (const PageDelivery& release : releases) {
        commit(state->second, release);
    }
    return releases;
}

bool PageEventCache::takes(const void* page, const std::string& name) const {
    const auto it = listens_.find(page);
    return it == listens_.end() || it->second.names.contains(name);
}

void PageEventCache::left_out(const void* page, const std::string& name) {
    listens_[page].left_out.insert(name);
}

namespace {

void append_literal(std::string& script, std::string_view text) {
    script += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A shared text needs no JSON escaping; one of plain ASCII is also a valid literal as it is. Others go
// through the escaping writer, which repairs invalid UTF-8.
void append_shared_literal(std::string& script, const std::string& text) {
    // Printable ASCII without quote or backslash is copied between quotes as it is; an empty text
    // gives "" this way.
    if (std::ranges::all_of(text, [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
        })) {
        script.push_back('"');
        script += text;
        script.push_back('"');
        return;
    }
    append_literal(script, text);
}

template <typename Items, typename Write>
void append_list(std::string& script, const Items& items, Write write) {
    script.push_back('[');
    bool first = true;
    for (const auto& item : items) {
        if (!first) {
            script.push_back(',');
        }
        first = false;
        write(item);
    }
    script.push_back(']');
}

} // namespace

std::string delivery_script(const PageDelivery& delivery) {
    const PageEvent& event = *delivery.event;
    // Only a reservation: each non-quiet text is counted with an eighth extra, each new shared
    // text with 32 bytes over its length; a low guess just lets the string grow.
    std::size_t size = 64 + event.name.size();
    for (const std::string& text : event.texts) {
        size += delivery.quiet ? 0 : text.size() + text.size() / 8 + 4;
    }
    for (const auto& [id, text] : delivery.new_texts) {
        size += text->size() + 32;
    }
    std::string script;
    script.reserve(size);
    script += "deliverBrindleEvent(";
    append_literal(script, event.name);
    script += ", ";
    // A quiet delivery only brings shared texts: the texts between them would be parsed for nothing.
    if (delivery.quiet) {
        script += "[]";
    } else {
        append_list(script, event.texts, [&](const std::string& text) { append_literal(script, text); });
    }
    script += ", ";
    const auto number = [&](std::uint64_t id) {
        script.push_back('"');
        script += std::to_string(id);
        script.push_back('"');
    };
    append_list(script, delivery.ids, number);
    script += ", ";
    append_list(script, delivery.new_texts, [&](const auto& entry) { number(entry.first); });
    script += ", ";
    append_list(script, delivery.new_texts,
                [&](const auto& entry) { append_shared_literal(script, *entry.second); });
    if (delivery.quiet) {
        script += ", true";
    }
    script += ");";
    return script;
}

} // namespace brindle::gtk
