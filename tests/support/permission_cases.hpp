#pragma once
// Every way the keyboard observer, Accessibility and Input Monitoring can be missing, with the refusal
// that the permission rule gives for it (the cycle step and the paste sequence pass it on).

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
    {false, false, false, "Enable Accessibility and Input Monitoring to use Brindle."},
};

} // namespace brindle::testing
