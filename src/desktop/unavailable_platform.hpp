#pragma once
// The platform as long as this build has no X11 platform layer: every capability answers that it is
// not available (no Accessibility trust, no keyboard observation, an empty clipboard that takes no
// writes, no synthetic keys), so Brindle starts, shows its page and tells the user what is missing,
// and pretends to nothing. Links still open through xdg-open.

#include "platform/platform.hpp"

namespace brindle::desktop {

Platform unavailable_platform();

} // namespace brindle::desktop
