#include "shell/gtk/page_events.hpp"

#include <algorithm>

namespace brindle::gtk {

std::uint64_t PageEventCache::number_of(const SharedPageText& text) {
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
    std::erase_if(numbers_, [&](const auto& entry) { return !named.contains(entry.first); });
}

void PageEventCache::publish(const std::shared_ptr<const PageEvent>& event) {
    latest_[event->name] = event;
    for (const SharedPageText& text : event->shared) {
        (void)number_of(text);
    }
    drop_unnamed_numbers();
}

PageDelivery PageEventCache::deliver(const void* page, const std::shared_ptr<const PageEvent>& event) {
    PageDelivery delivery{event, {}, {}};
    delivery.ids.reserve(event->shared.size());
    for (const SharedPageText& text : event->shared) {
        delivery.ids.push_back(number_of(text));
    }

    Page& state = pages_[page];
    for (std::size_t i = 0; i < event->shared.size(); ++i) {
        const std::uint64_t id = delivery.ids[i];
        const bool planned =
            std::ranges::any_of(delivery.new_texts, [id](const auto& n) { return n.first == id; });
        if (!state.held.contains(id) && !planned) {
            delivery.new_texts.emplace_back(id, event->shared[i]);
        }
    }
    state.latest[event->name] = delivery.ids;
    state.held.clear();
    for (const auto& [name, ids] : state.latest) {
        state.held.insert(ids.begin(), ids.end());
    }
    return delivery;
}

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

} // namespace brindle::gtk
