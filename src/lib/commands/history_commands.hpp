#pragma once
// The page's edits of the clipboard history: emptying it, and removing one clip. Either may arrive while a
// paste session runs (from the main window or from the overlay's own delete button), so both keep the
// session's positions in the history consistent, end the session when nothing is left to move through,
// and keep the overlay in step. All changes happen in one section under the state lock; the snapshot is
// published and the overlay redrawn or hidden only after it has been released.

#include "lib/base/app.hpp"
#include "lib/history/snapshot.hpp"

#include <string_view>

namespace brindle {

inline constexpr const char* HISTORY_CLEARED_STATUS = "Clipboard history cleared.";
inline constexpr const char* ITEM_REMOVED_STATUS = "Clipboard item removed.";

// Empties the history and ends any session without keeping its clip; clip numbers go on counting.
Snapshot clear_history(const AppHandle& app);

// Removes the first clip whose id is `id`, byte for byte. An id that matches nothing changes nothing and
// is not an error.
Snapshot remove_history_item(const AppHandle& app, std::string_view id);

} // namespace brindle
