#pragma once
// One Brindle per session: the first start owns a name on the session bus; a later start asks the owner
// to show its main window and ends, so no second icon and no second, empty history fight over the
// clipboard. Without a session bus every start runs on its own, as before.

#include <functional>
#include <string>

namespace brindle::desktop {

// Claims `bus_name` on the session bus for this process, ready to answer later starts. When another
// process holds it, asks that one to show its main window and answers false: this one should end with 0.
// Answers true when this process may run (the name is its own, or there is no session bus to ask).
bool claim_single_instance(const std::string& bus_name);

// From now on a later start's request runs `show` on the main thread; it answers whether the window could
// be shown. Until then such a request is answered with an error (Brindle is still starting).
void answer_later_starts(std::function<bool()> show);

} // namespace brindle::desktop
