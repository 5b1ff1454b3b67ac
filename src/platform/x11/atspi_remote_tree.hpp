#pragma once
// The accessibility tree of other applications as Brindle's process reads it: every read is one call to
// the accessibility helper process (atspi_helper_client.hpp), which answers it from its own AT-SPI tree
// (atspi_tree.hpp) with the same names, values and limits. Elements are the helper's handles; an element
// of a helper that has since been replaced answers nothing.

#include "platform/ax_element.hpp"
#include "platform/x11/atspi_helper_client.hpp"

namespace brindle::x11 {

class AtspiRemoteTree final : public AccessibilityTree {
  public:
    explicit AtspiRemoteTree(AtspiHelperClient& client) : client_(client) {}
    // Null while no helper runs (no accessibility bus) or the helper does not answer in time.
    AxElementRef create_system_wide_element() override;

  private:
    AtspiHelperClient& client_;
};

} // namespace brindle::x11
