/*
 * Hands out copies of the screens, main screen and mouse location under one mutex. A test replaces
 * all three with a single `set` call, so a reader never pairs screens from one `set` with a mouse
 * location from another.
 */
#pragma once
// In-memory screens and mouse location, set by a test.

#include "platform/screens.hpp"

#include <mutex>

namespace brindle::testing {

class FakeScreens final : public Screens {
  public:
    // Replaces all three together; before the first call, screens is empty and there is no main
    // screen.
    void set(std::vector<Screen> screens, std::optional<Screen> main_screen, ScreenPoint mouse) {
        std::lock_guard guard(lock_);
        screens_ = std::move(screens);
        main_screen_ = main_screen;
        mouse_ = mouse;
    }

    ScreenPoint mouse_location() override {
        std::lock_guard guard(lock_);
        return mouse_;
    }
    std::vector<Screen> screens() override {
        std::lock_guard guard(lock_);
        return screens_;
    }
    std::optional<Screen> main_screen() override {
        std::lock_guard guard(lock_);
        return main_screen_;
    }

  private:
    std::mutex lock_;
    std::vector<Screen> screens_;
    std::optional<Screen> main_screen_;
    ScreenPoint mouse_;
};

} // namespace brindle::testing
