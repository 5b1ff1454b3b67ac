#pragma once
// The identifier of an application bundle, for the accessibility diagnostics. On macOS it is read from
// the bundle's Info.plist; Linux has no application bundles, so the X11 implementation answers none and
// the diagnostics show their fallback text.

#include <optional>
#include <string>
#include <string_view>

namespace brindle {

class BundleInfo {
  public:
    virtual ~BundleInfo() = default;
    // The identifier of the bundle at `bundle_path` as the system gives it (the core makes it valid UTF-8
    // and trims it), or none when it cannot be read.
    virtual std::optional<std::string> bundle_identifier(std::string_view bundle_path) = 0;
};

} // namespace brindle
