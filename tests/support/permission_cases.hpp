#pragma once
// The permission refusals that both the cycle step and the paste sequence give, by which of the
// keyboard observer, Accessibility and Input Monitoring is missing.

namespace brindle::testing {

struct PermissionCase {
    bool ready;
    bool accessibility;
    bool input_monitoring;
    const char* text;
};

inline constexpr PermissionCase PERMISSION_CASES[] = {
    {false, true, true, "Enable Input Monitoring and restart Brindle."},
    {false, true, false, "Enable Input Monitoring and restart Brindle."},
    {false, false, true, "Enable Accessibility and Input Monitoring to use Brindle."},
    {true, false, true, "Enable Accessibility to use Brindle."},
    {true, false, false, "Enable Accessibility and Input Monitoring to use Brindle."},
    {true, true, false, "Enable Input Monitoring and restart Brindle."},
};

} // namespace brindle::testing
