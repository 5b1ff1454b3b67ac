#pragma once
// Input Monitoring: whether the process may observe the keyboard. The preflight never prompts; the
// request may let the system ask the user and answers what was decided.
//
// On the desktop, access is granted when raw keyboard events can be read from the X server.

#include "platform/change_signal.hpp"

namespace brindle {

class ListenAccess {
  public:
    virtual ~ListenAccess() = default;
    virtual bool preflight_listen_event_access() = 0;
    virtual bool request_listen_event_access() = 0;
    // Announces every change of the preflight's answer; null where it can change unannounced, and its
    // watcher asks every period.
    virtual const ChangeSignal* answer_changes() const { return nullptr; }
};

} // namespace brindle
